# The verbs at a million contacts, as the real program beside the sqlite3
# tool; the register is built once into the cache directory below.
find_program(SQLITE3_PROGRAM sqlite3)
if(NOT SQLITE3_PROGRAM)
  set(SQLITE3_PROGRAM sqlite3)
endif()
add_library(bench_register STATIC ${CMAKE_CURRENT_SOURCE_DIR}/support/bulk_load.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/support/run.cpp)
target_link_libraries(bench_register PUBLIC data)
add_executable(cli_bench ${CMAKE_CURRENT_SOURCE_DIR}/cli/cli_bench.cpp)
target_link_libraries(cli_bench PRIVATE bench_register)
target_compile_definitions(cli_bench PRIVATE CLI_BENCH_CACHE="${CMAKE_BINARY_DIR}/bench-cache"
  TARVEN_PATH="$<TARGET_FILE:tarven>" SQLITE3_PATH="${SQLITE3_PROGRAM}")
add_dependencies(cli_bench tarven)

# The screens' add beside backup and export, on the same register.
add_executable(beside_bench ${CMAKE_CURRENT_SOURCE_DIR}/cli/beside_bench.cpp)
target_link_libraries(beside_bench PRIVATE bench_register store_postgres test_fault)
target_compile_definitions(beside_bench PRIVATE CLI_BENCH_CACHE="${CMAKE_BINARY_DIR}/bench-cache"
  TARVEN_PATH="$<TARGET_FILE:tarven>")
add_dependencies(beside_bench tarven)

# The verbs on a PostgreSQL register (TARVEN_DATABASE) beside the files and
# the psql tool, on the same register.
find_program(PSQL_PROGRAM psql)
if(NOT PSQL_PROGRAM)
  set(PSQL_PROGRAM psql)
endif()
add_executable(server_bench ${CMAKE_CURRENT_SOURCE_DIR}/cli/server_bench.cpp)
target_link_libraries(server_bench PRIVATE bench_register store_postgres)
target_compile_definitions(server_bench PRIVATE CLI_BENCH_CACHE="${CMAKE_BINARY_DIR}/bench-cache"
  TARVEN_PATH="$<TARGET_FILE:tarven>" PSQL_PATH="${PSQL_PROGRAM}")
add_dependencies(server_bench tarven)
