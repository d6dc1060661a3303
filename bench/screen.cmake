# Bytes sent to the terminal per keystroke on a browse list (scroll, page,
# bar move) against a full repaint, through the real ncurses back end.
add_executable(bytes_bench ${CMAKE_CURRENT_SOURCE_DIR}/screen/bytes_bench.cpp)
target_link_libraries(bytes_bench PRIVATE screen)
