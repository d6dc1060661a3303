# The printer device: files, spooled commands, FIFOs and the critical-error
# prompt, answered on the scripted terminal.
add_executable(printer_tests ${CMAKE_CURRENT_SOURCE_DIR}/printer/printer_test.cpp)
target_link_libraries(printer_tests PRIVATE test_harness GTest::gtest_main)
gtest_discover_tests(printer_tests)
