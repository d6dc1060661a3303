# RPTCURRENT at a million contacts printed to a file, and the cost of the
# report stop test; the data files are built once into the cache directory
# below and reused by later runs.
add_executable(reports_bench ${CMAKE_CURRENT_SOURCE_DIR}/reports/reports_bench.cpp
               ${CMAKE_CURRENT_SOURCE_DIR}/support/bulk_load.cpp
               ${CMAKE_CURRENT_SOURCE_DIR}/support/report_register.cpp)
target_link_libraries(reports_bench PRIVATE tarven_app_whole)
target_compile_definitions(reports_bench PRIVATE REPORTS_BENCH_CACHE="${CMAKE_BINARY_DIR}/bench-cache")
