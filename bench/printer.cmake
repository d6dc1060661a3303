# RPTCURRENT as PDF beside the plain stream, and the renderer's memory.
add_executable(pdf_bench ${CMAKE_CURRENT_SOURCE_DIR}/printer/pdf_bench.cpp
               ${CMAKE_CURRENT_SOURCE_DIR}/support/bulk_load.cpp
               ${CMAKE_CURRENT_SOURCE_DIR}/support/report_register.cpp)
target_link_libraries(pdf_bench PRIVATE tarven_app_whole)
target_compile_definitions(pdf_bench PRIVATE REPORTS_BENCH_CACHE="${CMAKE_BINARY_DIR}/bench-cache")
