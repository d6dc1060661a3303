# The printer device: destinations refused, and documents rendered as PDF.
add_executable(printer_tests ${CMAKE_CURRENT_SOURCE_DIR}/printer/data_file_test.cpp)
target_link_libraries(printer_tests PRIVATE test_harness GTest::gtest_main)
target_compile_definitions(printer_tests PRIVATE STORE_CHILD="$<TARGET_FILE:store_child>")
add_dependencies(printer_tests store_child)
gtest_discover_tests(printer_tests)
