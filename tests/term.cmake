# Terminal back end: code page 437, key decoding, the ncurses back end on
# files and pipes, and the probe the end-to-end tests drive in tmux.
add_executable(term_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/term/cp437_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/term/keydecode_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/term/ncurses_test.cpp)
target_link_libraries(term_tests PRIVATE term GTest::gtest_main)
gtest_discover_tests(term_tests)

add_executable(term_probe ${CMAKE_CURRENT_SOURCE_DIR}/term/term_probe.cpp)
target_link_libraries(term_probe PRIVATE term)
