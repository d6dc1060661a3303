# Terminal back end: code page 437, key decoding, the ncurses back end on
# files and pipes (in tmux: tests/e2e).
add_executable(term_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/term/cp437_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/term/keydecode_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/term/ncurses_test.cpp)
target_link_libraries(term_tests PRIVATE term GTest::gtest_main)
gtest_discover_tests(term_tests)
