// The one way out of the program below the shell: restore the terminal,
// close the data files, say why, exit. Layers register what must be undone
// at exit; tests replace the final exit so that they can observe it.
#pragma once

#include <string>

namespace rt {

// What must be undone at exit, in two stages: first everything registered
// with at_exit_terminal (the terminal's restore, so that the screen is sane
// whatever happens after), then everything registered with at_exit (the
// store closes its files); each stage in reverse order of registration.
// A function registered twice runs once.
void at_exit_terminal(void (*fn)());
void at_exit(void (*fn)());

// Ends the program normally (status 0) or after a failure (message on
// stderr, once the terminal is restored).
[[noreturn]] void end_program(int status, const std::string& message = "");

// A failure no caller tests: "ERROR IN <operation>" and the code.
[[noreturn]] void fatal(const std::string& operation, int code, const std::string& text);

// Tests: called instead of std::exit after the cleanups ran. Must not return
// (a test hook throws).
using ExitHook = void (*)(int status, const std::string& message);
void set_exit_hook(ExitHook hook);

}  // namespace rt
