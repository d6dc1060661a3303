# Browse tables and lookups at a million records, driven in process through
# the scripted terminal. The data files are built once into the cache
# directory below and reused by later runs.
add_executable(tables_bench ${CMAKE_CURRENT_SOURCE_DIR}/tables/tables_bench.cpp
               ${CMAKE_CURRENT_SOURCE_DIR}/support/bulk_load.cpp)
target_link_libraries(tables_bench PRIVATE tarven_app_whole)
target_compile_definitions(tables_bench PRIVATE TABLES_BENCH_CACHE="${CMAKE_BINARY_DIR}/bench-cache")
