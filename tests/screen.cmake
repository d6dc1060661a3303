add_executable(screen_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/screen/accept_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/screen/fields_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/screen/line_edit_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/screen/window_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/screen/outage_test.cpp)
target_compile_definitions(screen_tests PRIVATE TARVEN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
target_link_libraries(screen_tests PRIVATE screen test_golden GTest::gtest_main)
gtest_discover_tests(screen_tests)
