# The whole program in tmux: only where tmux is installed (the harness comes
# from e2e.cmake). Reports need faketime to fix the printed date.
find_program(FAKETIME_PROGRAM faketime)
if(TARGET e2e_tmux)
  add_executable(e2e_program_tests ${CMAKE_CURRENT_SOURCE_DIR}/program/e2e_test.cpp)
  target_link_libraries(e2e_program_tests PRIVATE e2e_tmux GTest::gtest_main)
  if(NOT FAKETIME_PROGRAM)
    set(FAKETIME_PROGRAM faketime)
  endif()
  target_compile_definitions(e2e_program_tests PRIVATE
    TARVEN_PATH="$<TARGET_FILE:tarven>"
    FAKETIME_PATH="${FAKETIME_PROGRAM}"
    HELP_FILE_PATH="${CMAKE_SOURCE_DIR}/share/TARVEN.HLP")
  add_dependencies(e2e_program_tests tarven)
  gtest_discover_tests(e2e_program_tests PROPERTIES LABELS e2e)

  # Faults from outside: damaged files, full disk, signals, printer, terminal.
  add_executable(faults_e2e_tests ${CMAKE_CURRENT_SOURCE_DIR}/program/faults_e2e_test.cpp)
  target_link_libraries(faults_e2e_tests PRIVATE e2e_tmux SQLite::SQLite3 GTest::gtest_main)
  target_compile_definitions(faults_e2e_tests PRIVATE
    TARVEN_PATH="$<TARGET_FILE:tarven>"
    HELP_FILE_PATH="${CMAKE_SOURCE_DIR}/share/TARVEN.HLP")
  add_dependencies(faults_e2e_tests tarven)
  gtest_discover_tests(faults_e2e_tests PROPERTIES LABELS e2e)

  # scripts/start.sh run from a folder of the user's, over this build.
  add_executable(start_script_e2e_tests ${CMAKE_CURRENT_SOURCE_DIR}/program/start_script_e2e_test.cpp)
  target_link_libraries(start_script_e2e_tests PRIVATE e2e_tmux GTest::gtest_main)
  target_compile_definitions(start_script_e2e_tests PRIVATE
    TARVEN_PATH="$<TARGET_FILE:tarven>"
    SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  add_dependencies(start_script_e2e_tests tarven)
  gtest_discover_tests(start_script_e2e_tests PROPERTIES LABELS e2e)
endif()

# Two copies of the program on one database of the throwaway server.
if(TARGET e2e_tmux)
  add_executable(shared_e2e_tests ${CMAKE_CURRENT_SOURCE_DIR}/program/shared_e2e_test.cpp)
  target_link_libraries(shared_e2e_tests PRIVATE e2e_tmux pg_test_server GTest::gtest_main)
  target_compile_definitions(shared_e2e_tests PRIVATE
    TARVEN_PATH="$<TARGET_FILE:tarven>"
    HELP_FILE_PATH="${CMAKE_SOURCE_DIR}/share/TARVEN.HLP")
  add_dependencies(shared_e2e_tests tarven)
  gtest_discover_tests(shared_e2e_tests PROPERTIES LABELS e2e FIXTURES_REQUIRED postgres)
endif()
