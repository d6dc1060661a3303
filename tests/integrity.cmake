# Delete checks and the integrity warning, on real files and the scripted
# terminal.
add_executable(integrity_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/integrity/checks_test.cpp)
target_link_libraries(integrity_tests PRIVATE test_harness GTest::gtest_main)
gtest_discover_tests(integrity_tests)
tarven_test_on_postgres(integrity_tests)
