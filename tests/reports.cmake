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
# The same printed bytes with the files on the server.
tarven_test_on_postgres(reports_tests)

# A report on the shared register whose connection dies while it prints.
add_executable(report_outage_tests ${CMAKE_CURRENT_SOURCE_DIR}/reports/outage_test.cpp)
target_link_libraries(report_outage_tests PRIVATE reports pg_test_pair pg_test_server
  GTest::gtest_main)
gtest_discover_tests(report_outage_tests PROPERTIES FIXTURES_REQUIRED postgres)
