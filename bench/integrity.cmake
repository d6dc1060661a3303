# CHKLOCATION's two full scans over 100,000 branches and 100,000 staff.
add_executable(bench_integrity ${CMAKE_CURRENT_SOURCE_DIR}/integrity/chklocation.cpp)
target_link_libraries(bench_integrity PRIVATE tarven_app_whole)
