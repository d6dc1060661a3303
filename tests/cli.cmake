# The command-line verbs: unit tests of their parts, and the real binary on
# real data files.
add_executable(cli_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/cli/support.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/cli/roundtrip_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/cli/import_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/cli/verbs_test.cpp)
target_link_libraries(cli_tests PRIVATE data GTest::gtest_main)
target_compile_definitions(cli_tests PRIVATE TARVEN_PATH="$<TARGET_FILE:tarven>")
add_dependencies(cli_tests tarven)
gtest_discover_tests(cli_tests)
