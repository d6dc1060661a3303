# Several operator processes and an import at once on the throwaway server
# (label stress: bounded at about half a minute).
add_executable(stress_client ${CMAKE_CURRENT_SOURCE_DIR}/stress/client.cpp)
target_link_libraries(stress_client PRIVATE cli store_postgres)
add_executable(stress_tests ${CMAKE_CURRENT_SOURCE_DIR}/stress/stress_test.cpp)
target_link_libraries(stress_tests PRIVATE pg_test_server GTest::gtest_main)
target_compile_definitions(stress_tests PRIVATE
  TARVEN_PATH="$<TARGET_FILE:tarven>"
  STRESS_CLIENT="$<TARGET_FILE:stress_client>")
add_dependencies(stress_tests tarven stress_client)
gtest_discover_tests(stress_tests PROPERTIES LABELS stress TIMEOUT 90 FIXTURES_REQUIRED postgres)
