# Update forms: the engine through its five instances, on real files and the
# scripted terminal.
add_executable(forms_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/forms/form_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/forms/layout_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/forms/branch_staff_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/forms/contact_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/forms/lookup_test.cpp)
target_link_libraries(forms_tests PRIVATE test_harness test_fault GTest::gtest_main)
gtest_discover_tests(forms_tests)
tarven_test_on_postgres(forms_tests)
