# Store tests: real SQLite files in a temporary directory.
add_library(store_test_fixture STATIC ${CMAKE_CURRENT_SOURCE_DIR}/store/fixture.cpp)
target_link_libraries(store_test_fixture PUBLIC tarven_data GTest::gtest)

add_executable(store_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/store/semantics_test.cpp)
target_link_libraries(store_tests PRIVATE store_test_fixture GTest::gtest_main)
gtest_discover_tests(store_tests)
