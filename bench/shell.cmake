# Start-up time with a million-contact file (the store benchmark's data).
add_executable(startup_bench ${CMAKE_CURRENT_SOURCE_DIR}/shell/startup_bench.cpp)
target_link_libraries(startup_bench PRIVATE tarven_app_whole)
target_compile_definitions(startup_bench PRIVATE STARTUP_BENCH_CACHE="${CMAKE_BINARY_DIR}/bench-cache")
