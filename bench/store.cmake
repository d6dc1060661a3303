# Store figures at a million contacts; the data file is built once into the
# cache directory below and reused by later runs.
add_executable(store_bench ${CMAKE_CURRENT_SOURCE_DIR}/store/store_bench.cpp
               ${CMAKE_CURRENT_SOURCE_DIR}/support/bulk_load.cpp)
target_link_libraries(store_bench PRIVATE data)
target_compile_definitions(store_bench PRIVATE STORE_BENCH_CACHE="${CMAKE_BINARY_DIR}/bench-cache")

# The same store figures on the SQLite files and on a PostgreSQL database
# (TARVEN_DATABASE), side by side.
add_executable(shared_bench ${CMAKE_CURRENT_SOURCE_DIR}/store/shared_bench.cpp
               ${CMAKE_CURRENT_SOURCE_DIR}/support/bulk_load.cpp)
target_link_libraries(shared_bench PRIVATE data store_postgres)
target_compile_definitions(shared_bench PRIVATE STORE_BENCH_CACHE="${CMAKE_BINARY_DIR}/bench-cache")
