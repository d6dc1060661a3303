# The web view in a real browser: Debian's chromium driven headless by
# playwright-core (tests/web/node_modules, installed by scripts/test.sh from
# the committed lock file), axe-core on every page, the real binary serving
# real data files and a register on the throwaway PostgreSQL server.
add_executable(web_tests ${CMAKE_CURRENT_SOURCE_DIR}/web/auth_test.cpp)
target_link_libraries(web_tests PRIVATE web GTest::gtest_main)
gtest_discover_tests(web_tests PROPERTIES LABELS web)

add_executable(web_print_report ${CMAKE_CURRENT_SOURCE_DIR}/web/print_report.cpp)
target_link_libraries(web_print_report PRIVATE tarven_app_whole)
find_program(NODE_PROGRAM node)
if(NOT NODE_PROGRAM)
  set(NODE_PROGRAM node)  # scripts/test.sh installs it; the tests then fail clearly
endif()
set(TARVEN_WEB_OUT ${CMAKE_CURRENT_BINARY_DIR}/web)
set(web_env
  "TARVEN_PATH=$<TARGET_FILE:tarven>"
  "TARVEN_PRINT_REPORT=$<TARGET_FILE:web_print_report>"
  "TARVEN_WEB_OUT=${TARVEN_WEB_OUT}"
  "TARVEN_PG_CONNINFO_FILE=${TARVEN_PG_STATE}/conninfo")
foreach(suite browser security database)
  add_test(NAME web_${suite}
    COMMAND ${NODE_PROGRAM} --test --test-concurrency=1 ${CMAKE_CURRENT_SOURCE_DIR}/web/${suite}.test.mjs)
  set_tests_properties(web_${suite} PROPERTIES LABELS web TIMEOUT 300 ENVIRONMENT "${web_env}")
endforeach()
set_tests_properties(web_database PROPERTIES FIXTURES_REQUIRED postgres)
add_dependencies(web_print_report tarven)

# The view beside the screens in a real terminal (e2e_tmux: e2e.cmake).
if(TMUX_PROGRAM)
  add_executable(web_beside_tests ${CMAKE_CURRENT_SOURCE_DIR}/cli/support.cpp
                 ${CMAKE_CURRENT_SOURCE_DIR}/web/beside_test.cpp)
  target_link_libraries(web_beside_tests PRIVATE e2e_tmux data GTest::gtest_main)
  target_compile_definitions(web_beside_tests PRIVATE TARVEN_PATH="$<TARGET_FILE:tarven>")
  add_dependencies(web_beside_tests tarven)
  gtest_discover_tests(web_beside_tests PROPERTIES LABELS "web;e2e")
endif()
