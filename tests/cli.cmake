# The command-line verbs: unit tests of their parts, and the real binary on
# real data files.
add_executable(cli_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/cli/support.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/cli/roundtrip_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/cli/import_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/cli/verbs_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/cli/row_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/cli/text_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/cli/settings_file_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/cli/formats_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/cli/paths_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/cli/restore_test.cpp)
# The program built with its system settings file in the build tree, where
# the settings test writes one.
set(TARVEN_TEST_ETC ${CMAKE_CURRENT_BINARY_DIR}/etc/tarven.conf)
add_executable(tarven_etc ${CMAKE_SOURCE_DIR}/shell/main.cpp)
target_link_libraries(tarven_etc PRIVATE tarven_app_whole cli)
target_compile_definitions(tarven_etc PRIVATE TARVEN_SYSTEM_CONFIG="${TARVEN_TEST_ETC}")
target_link_libraries(cli_tests PRIVATE cli SQLite::SQLite3 GTest::gtest_main)
target_compile_definitions(cli_tests PRIVATE TARVEN_PATH="$<TARGET_FILE:tarven>"
  TARVEN_ETC_PATH="$<TARGET_FILE:tarven_etc>" TARVEN_TEST_ETC="${TARVEN_TEST_ETC}")
add_dependencies(cli_tests tarven tarven_etc)
gtest_discover_tests(cli_tests)

# The same verbs on a register in a database of the throwaway server.
add_executable(cli_database_tests ${CMAKE_CURRENT_SOURCE_DIR}/cli/support.cpp
               ${CMAKE_CURRENT_SOURCE_DIR}/cli/database_test.cpp
               ${CMAKE_CURRENT_SOURCE_DIR}/cli/setup_test.cpp)
target_link_libraries(cli_database_tests PRIVATE cli pg_test_server GTest::gtest_main)
target_compile_definitions(cli_database_tests PRIVATE TARVEN_PATH="$<TARGET_FILE:tarven>")
add_dependencies(cli_database_tests tarven)
gtest_discover_tests(cli_database_tests PROPERTIES FIXTURES_REQUIRED postgres)

# The progress line on a real terminal, in tmux (e2e_tmux comes from e2e.cmake).
find_program(TMUX_PROGRAM tmux)
if(TMUX_PROGRAM)
  add_executable(cli_e2e_tests ${CMAKE_CURRENT_SOURCE_DIR}/cli/support.cpp
                 ${CMAKE_CURRENT_SOURCE_DIR}/cli/progress_test.cpp
                 ${CMAKE_CURRENT_SOURCE_DIR}/cli/beside_test.cpp)
  target_link_libraries(cli_e2e_tests PRIVATE e2e_tmux data GTest::gtest_main)
  target_compile_definitions(cli_e2e_tests PRIVATE TARVEN_PATH="$<TARGET_FILE:tarven>")
  add_dependencies(cli_e2e_tests tarven)
  gtest_discover_tests(cli_e2e_tests PROPERTIES LABELS e2e)
endif()
