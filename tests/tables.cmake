# Browse tables and lookups: the engine through every declared instance,
# over real files, on the scripted terminal.
add_executable(tables_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/tables/fixture.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tables/browse_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tables/windows_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tables/lookups_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tables/forms_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tables/contacts_test.cpp)
target_link_libraries(tables_tests PRIVATE test_harness GTest::gtest_main)
gtest_discover_tests(tables_tests)
tarven_test_on_postgres(tables_tests)
