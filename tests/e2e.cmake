# End-to-end tests in tmux: only where tmux is installed.
find_program(TMUX_PROGRAM tmux)
if(TMUX_PROGRAM)
  # The harness: a private tmux server at 80x25 driven by send-keys and
  # capture-pane (tests/e2e/README.md).
  add_library(e2e_tmux STATIC ${CMAKE_CURRENT_SOURCE_DIR}/e2e/tmux.cpp)

  add_executable(e2e_term_tests ${CMAKE_CURRENT_SOURCE_DIR}/e2e/term_probe_test.cpp)
  target_link_libraries(e2e_term_tests PRIVATE e2e_tmux term GTest::gtest_main)
  target_compile_definitions(e2e_term_tests PRIVATE TERM_PROBE_PATH="$<TARGET_FILE:term_probe>")
  add_dependencies(e2e_term_tests term_probe)
  gtest_discover_tests(e2e_term_tests PROPERTIES LABELS e2e)
endif()
