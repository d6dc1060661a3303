# The project's own scripts, on scratch git repositories.
add_test(NAME goldens_guard COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/scripts/goldens_test.sh)
