# End-to-end tests in tmux: only where tmux is installed. Reports need
# faketime to fix the printed date.
find_program(TMUX_PROGRAM tmux)
if(TMUX_PROGRAM)
  find_program(FAKETIME_PROGRAM faketime)
  if(NOT FAKETIME_PROGRAM)
    set(FAKETIME_PROGRAM faketime)
  endif()
  # The harness: a private tmux server at 80x25 driven by send-keys and
  # capture-pane, and the program started in it on a scratch data directory
  # (tests/e2e/README.md).
  add_library(e2e_tmux STATIC
    ${CMAKE_CURRENT_SOURCE_DIR}/e2e/tmux.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/e2e/program.cpp)
  target_link_libraries(e2e_tmux PUBLIC term test_golden GTest::gtest PRIVATE SQLite::SQLite3)
  target_compile_definitions(e2e_tmux PRIVATE
    TARVEN_PATH="$<TARGET_FILE:tarven>"
    FAKETIME_PATH="${FAKETIME_PROGRAM}"
    HELP_FILE_PATH="${CMAKE_SOURCE_DIR}/share/TARVEN.HLP")
  add_dependencies(e2e_tmux tarven)

  # The terminal back end alone: a probe that draws and echoes keys.
  add_executable(term_probe ${CMAKE_CURRENT_SOURCE_DIR}/e2e/term_probe.cpp)
  target_link_libraries(term_probe PRIVATE term)
  add_executable(e2e_term_tests ${CMAKE_CURRENT_SOURCE_DIR}/e2e/term_probe_test.cpp)
  target_link_libraries(e2e_term_tests PRIVATE e2e_tmux term GTest::gtest_main)
  target_compile_definitions(e2e_term_tests PRIVATE TERM_PROBE_PATH="$<TARGET_FILE:term_probe>")
  add_dependencies(e2e_term_tests term_probe)
  gtest_discover_tests(e2e_term_tests PROPERTIES LABELS e2e)

  # The whole program: an operator's day, faults from outside (damaged
  # files, full disk, signals, printer), the terminal, and the start script.
  add_executable(e2e_program_tests ${CMAKE_CURRENT_SOURCE_DIR}/e2e/program_test.cpp)
  target_link_libraries(e2e_program_tests PRIVATE e2e_tmux GTest::gtest_main)
  gtest_discover_tests(e2e_program_tests PROPERTIES LABELS e2e)
  # The same operator's day, the same screens and printed bytes, with the
  # files on the server (e2e_tmux_pg for e2e_tmux).
  add_library(e2e_tmux_pg STATIC
    ${CMAKE_CURRENT_SOURCE_DIR}/e2e/tmux.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/e2e/program.cpp)
  target_link_libraries(e2e_tmux_pg PUBLIC term test_golden pg_test_server GTest::gtest
    PRIVATE SQLite::SQLite3)
  get_target_property(e2e_definitions e2e_tmux COMPILE_DEFINITIONS)
  target_compile_definitions(e2e_tmux_pg PRIVATE ${e2e_definitions} TARVEN_TEST_ON_POSTGRES)
  add_dependencies(e2e_tmux_pg tarven)
  add_executable(e2e_program_tests_pg ${CMAKE_CURRENT_SOURCE_DIR}/e2e/program_test.cpp)
  target_link_libraries(e2e_program_tests_pg PRIVATE e2e_tmux_pg GTest::gtest_main)
  gtest_discover_tests(e2e_program_tests_pg TEST_PREFIX "postgres."
    PROPERTIES LABELS e2e FIXTURES_REQUIRED postgres SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  add_executable(faults_e2e_tests_pg ${CMAKE_CURRENT_SOURCE_DIR}/e2e/faults_test.cpp)
  target_link_libraries(faults_e2e_tests_pg PRIVATE e2e_tmux_pg SQLite::SQLite3 GTest::gtest_main)
  gtest_discover_tests(faults_e2e_tests_pg TEST_PREFIX "postgres."
    PROPERTIES LABELS e2e FIXTURES_REQUIRED postgres SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  add_executable(terminal_e2e_tests_pg ${CMAKE_CURRENT_SOURCE_DIR}/e2e/terminal_test.cpp)
  target_link_libraries(terminal_e2e_tests_pg PRIVATE e2e_tmux_pg SQLite::SQLite3
    GTest::gtest_main)
  gtest_discover_tests(terminal_e2e_tests_pg TEST_PREFIX "postgres."
    PROPERTIES LABELS e2e FIXTURES_REQUIRED postgres SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  add_executable(faults_e2e_tests ${CMAKE_CURRENT_SOURCE_DIR}/e2e/faults_test.cpp)
  target_link_libraries(faults_e2e_tests PRIVATE e2e_tmux SQLite::SQLite3 GTest::gtest_main)
  gtest_discover_tests(faults_e2e_tests PROPERTIES LABELS e2e)
  # The terminal's own: its size and type, foreign text, no colour, screen
  # readers, the window title.
  add_executable(terminal_e2e_tests ${CMAKE_CURRENT_SOURCE_DIR}/e2e/terminal_test.cpp)
  target_link_libraries(terminal_e2e_tests PRIVATE e2e_tmux SQLite::SQLite3 GTest::gtest_main)
  gtest_discover_tests(terminal_e2e_tests PROPERTIES LABELS e2e)

  # scripts/start.sh run from a folder of the user's, over this build.
  add_executable(start_script_e2e_tests ${CMAKE_CURRENT_SOURCE_DIR}/e2e/start_script_test.cpp)
  target_link_libraries(start_script_e2e_tests PRIVATE e2e_tmux GTest::gtest_main)
  target_compile_definitions(start_script_e2e_tests PRIVATE
    TARVEN_PATH="$<TARGET_FILE:tarven>"
    SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  add_dependencies(start_script_e2e_tests tarven)
  # Each run builds the program in this build tree: one at a time.
  gtest_discover_tests(start_script_e2e_tests PROPERTIES LABELS e2e RESOURCE_LOCK tarven_build)

  # The program installed under a scratch prefix: its files, the help file
  # it falls back on, the shell completion.
  add_executable(install_e2e_tests ${CMAKE_CURRENT_SOURCE_DIR}/e2e/install_test.cpp)
  target_link_libraries(install_e2e_tests PRIVATE e2e_tmux GTest::gtest_main)
  target_compile_definitions(install_e2e_tests PRIVATE
    TARVEN_PATH="$<TARGET_FILE:tarven>"
    CMAKE_COMMAND="${CMAKE_COMMAND}"
    BUILD_DIR="${CMAKE_BINARY_DIR}")
  add_dependencies(install_e2e_tests tarven)
  gtest_discover_tests(install_e2e_tests PROPERTIES LABELS e2e)

  # Two copies of the program on one database of the throwaway server.
  add_executable(shared_e2e_tests ${CMAKE_CURRENT_SOURCE_DIR}/e2e/shared_e2e_test.cpp)
  target_link_libraries(shared_e2e_tests PRIVATE e2e_tmux pg_test_server GTest::gtest_main)
  gtest_discover_tests(shared_e2e_tests PROPERTIES LABELS e2e FIXTURES_REQUIRED postgres)

  # The screens as an operator and as a viewer, on a register an
  # administrator set up.
  add_executable(roles_e2e_tests ${CMAKE_CURRENT_SOURCE_DIR}/e2e/roles_e2e_test.cpp)
  target_link_libraries(roles_e2e_tests PRIVATE e2e_tmux pg_test_server GTest::gtest_main)
  target_compile_definitions(roles_e2e_tests PRIVATE TARVEN_PATH="$<TARGET_FILE:tarven>")
  gtest_discover_tests(roles_e2e_tests PROPERTIES LABELS e2e FIXTURES_REQUIRED postgres)
  # Operators and the verbs at once on the server; one contact form on both
  # back ends.
  add_executable(operators_e2e_tests ${CMAKE_CURRENT_SOURCE_DIR}/e2e/operators_e2e_test.cpp)
  target_link_libraries(operators_e2e_tests PRIVATE e2e_tmux pg_test_server GTest::gtest_main)
  target_compile_definitions(operators_e2e_tests PRIVATE TARVEN_PATH="$<TARGET_FILE:tarven>")
  gtest_discover_tests(operators_e2e_tests PROPERTIES LABELS e2e FIXTURES_REQUIRED postgres)
  # The program on a primary and its standby, through a failover.
  add_executable(failover_e2e_tests ${CMAKE_CURRENT_SOURCE_DIR}/e2e/failover_e2e_test.cpp)
  target_link_libraries(failover_e2e_tests PRIVATE e2e_tmux pg_test_pair GTest::gtest_main)
  tarven_failover_test(failover.e2e_notice failover_e2e_tests FailoverE2e.TheFormsRead* LABELS e2e)
  tarven_failover_test(failover.e2e_refused failover_e2e_tests FailoverE2e.TheAddRefused*
    LABELS e2e)
endif()
