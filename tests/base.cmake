# Field types: strings, longs and dates.
add_executable(types_tests ${CMAKE_CURRENT_SOURCE_DIR}/base/types_test.cpp)
target_link_libraries(types_tests PRIVATE data GTest::gtest_main)
gtest_discover_tests(types_tests)

# The folding of case and accents every search shares.
add_executable(fold_tests ${CMAKE_CURRENT_SOURCE_DIR}/base/fold_test.cpp)
target_link_libraries(fold_tests PRIVATE base GTest::gtest_main)
gtest_discover_tests(fold_tests)
