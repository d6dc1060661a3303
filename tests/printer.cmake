# The printer device: files, spooled commands, FIFOs and the critical-error
# prompt, answered on the scripted terminal; destinations refused.
add_executable(printer_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/printer/printer_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/printer/data_file_test.cpp)
target_link_libraries(printer_tests PRIVATE test_harness GTest::gtest_main)
target_compile_definitions(printer_tests PRIVATE STORE_CHILD="$<TARGET_FILE:store_child>")
add_dependencies(printer_tests store_child)
gtest_discover_tests(printer_tests)

add_executable(pdf_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/printer/pdf_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/reports/fixture.cpp)
target_link_libraries(pdf_tests PRIVATE test_harness PkgConfig::PDF GTest::gtest_main)
target_compile_definitions(pdf_tests PRIVATE
  TARVEN_REPORTS_EXPECTED="${CMAKE_CURRENT_SOURCE_DIR}/reports/expected"
  TARVEN_PATH="$<TARGET_FILE:tarven>")
add_dependencies(pdf_tests tarven)
gtest_discover_tests(pdf_tests)
