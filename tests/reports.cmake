# The report writer, the report menu and the three reports.
add_executable(reports_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/reports/fixture.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/reports/writer_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/reports/reports_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/reports/menu_test.cpp)
target_link_libraries(reports_tests PRIVATE test_harness GTest::gtest_main)
target_compile_definitions(reports_tests PRIVATE
  TARVEN_REPORTS_EXPECTED="${CMAKE_CURRENT_SOURCE_DIR}/reports/expected")
gtest_discover_tests(reports_tests)
