add_executable(shell_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/shell/startup_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/shell/menu_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/shell/manual_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/shell/settings_test.cpp)
target_link_libraries(shell_tests PRIVATE test_harness SQLite::SQLite3 GTest::gtest_main)
target_compile_definitions(shell_tests PRIVATE
  MANUAL_PAGE_PATH="${CMAKE_SOURCE_DIR}/share/tarven.1")
gtest_discover_tests(shell_tests)
