# The web view at a million contacts: the real server asked by HTTP clients,
# beside the command-line verbs on the same register.
pkg_check_modules(BENCH_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
add_executable(web_bench ${CMAKE_CURRENT_SOURCE_DIR}/web/web_bench.cpp
               ${CMAKE_CURRENT_SOURCE_DIR}/support/bulk_load.cpp
               ${CMAKE_CURRENT_SOURCE_DIR}/support/report_register.cpp
               ${CMAKE_CURRENT_SOURCE_DIR}/support/run.cpp)
target_link_libraries(web_bench PRIVATE tarven_app_whole PkgConfig::BENCH_HTTPLIB)
target_compile_definitions(web_bench PRIVATE WEB_BENCH_CACHE="${CMAKE_BINARY_DIR}/bench-cache"
  TARVEN_PATH="$<TARGET_FILE:tarven>")
add_dependencies(web_bench tarven)
