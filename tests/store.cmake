# The core alone: no back end linked, no client library.
add_executable(store_core_tests ${CMAKE_CURRENT_SOURCE_DIR}/store/core_test.cpp)
target_link_libraries(store_core_tests PRIVATE store GTest::gtest_main)
gtest_discover_tests(store_core_tests)

# Store tests: real SQLite files in a temporary directory.
add_library(store_test_fixture STATIC ${CMAKE_CURRENT_SOURCE_DIR}/store/fixture.cpp)
target_link_libraries(store_test_fixture PUBLIC data test_fault GTest::gtest)

add_executable(store_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/store/semantics_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/store/fault_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/store/create_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/store/batch_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/store/copy_test.cpp)
target_link_libraries(store_tests PRIVATE store_test_fixture GTest::gtest_main)
gtest_discover_tests(store_tests)

add_executable(store_child ${CMAKE_CURRENT_SOURCE_DIR}/store/child.cpp)
target_link_libraries(store_child PRIVATE data test_fault)

add_executable(store_open_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/store/open_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/store/process_test.cpp)
target_link_libraries(store_open_tests PRIVATE store_test_fixture GTest::gtest_main)
target_compile_definitions(store_open_tests PRIVATE STORE_CHILD="$<TARGET_FILE:store_child>")
add_dependencies(store_open_tests store_child)
gtest_discover_tests(store_open_tests)

# The PostgreSQL back end's layers, on the throwaway server of the fixture.
add_library(pg_test_server STATIC ${CMAKE_SOURCE_DIR}/tests/support/pg_server.cpp)
target_link_libraries(pg_test_server PUBLIC store_postgres GTest::gtest)
target_compile_definitions(pg_test_server PRIVATE
  TARVEN_PG_CONNINFO_FILE="${TARVEN_PG_STATE}/conninfo")

add_executable(postgres_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/store/postgres/pq_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/store/postgres/schema_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/store/postgres/table_test.cpp)
target_link_libraries(postgres_tests PRIVATE pg_test_server data GTest::gtest_main)
gtest_discover_tests(postgres_tests PROPERTIES FIXTURES_REQUIRED postgres)

# A failover: a primary, its standby, the store on both (pg_pair), and a
# commit whose answer was lost (on the test server).
add_library(pg_test_pair STATIC ${CMAKE_SOURCE_DIR}/tests/support/pg_pair.cpp)
target_link_libraries(pg_test_pair PUBLIC data store_postgres GTest::gtest)
target_compile_definitions(pg_test_pair PRIVATE TARVEN_PG_SCRIPT="${CMAKE_SOURCE_DIR}/scripts/pg.sh")
add_executable(failover_tests ${CMAKE_CURRENT_SOURCE_DIR}/store/postgres/failover_test.cpp)
target_link_libraries(failover_tests PRIVATE pg_test_pair pg_test_server data GTest::gtest_main)
tarven_failover_test(failover.store failover_tests Failover.WhatTheStore*)
tarven_failover_test(failover.lost_commit failover_tests Failover.ACommitTheStandby*)
add_test(NAME failover.commit_never_made COMMAND failover_tests --gtest_filter=LostCommit.*)
set_tests_properties(failover.commit_never_made PROPERTIES FIXTURES_REQUIRED postgres)
add_test(NAME failover.outage COMMAND failover_tests --gtest_filter=Outage.*)
set_tests_properties(failover.outage PROPERTIES FIXTURES_REQUIRED postgres)

# The store's contract on the shared back end: the same tests, the files as
# tables of a scratch database. What only files have (their query plans,
# faults injected under them, damage planted in a file, file copies) the
# tests skip themselves, with the reason, when the back end says it has none.
add_library(store_test_fixture_pg STATIC ${CMAKE_CURRENT_SOURCE_DIR}/store/fixture.cpp)
target_link_libraries(store_test_fixture_pg PUBLIC data pg_test_server test_fault GTest::gtest)
target_compile_definitions(store_test_fixture_pg PUBLIC STORE_TEST_ON_POSTGRES)
add_executable(store_tests_pg
  ${CMAKE_CURRENT_SOURCE_DIR}/store/semantics_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/store/batch_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/store/copy_test.cpp)
target_link_libraries(store_tests_pg PRIVATE store_test_fixture_pg GTest::gtest_main)
gtest_discover_tests(store_tests_pg TEST_PREFIX "postgres."
  PROPERTIES FIXTURES_REQUIRED postgres SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
