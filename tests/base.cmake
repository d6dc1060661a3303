# Field types: strings, longs and dates.
add_executable(types_tests ${CMAKE_CURRENT_SOURCE_DIR}/base/types_test.cpp)
target_link_libraries(types_tests PRIVATE data GTest::gtest_main)
gtest_discover_tests(types_tests)
