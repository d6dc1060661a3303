/*
 * Keeps two lists of cleanup functions and runs them, the terminal's first, before the process
 * ends; fatal() only builds its message and leaves through end_program().
 */
#include "runtime/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace rt {
namespace {
using Cleanups = std::vector<void (*)()>;
Cleanups g_terminal;
Cleanups g_others;
ExitHook g_hook = nullptr;
bool g_ending = false;

void add(Cleanups& list, void (*fn)()) {
  for (auto* f : list)
    if (f == fn) return;
  list.push_back(fn);
}

void run(const Cleanups& list) {
  for (auto it = list.rbegin(); it != list.rend(); ++it) (*it)();
}
}  // namespace

void at_exit_terminal(void (*fn)()) { add(g_terminal, fn); }
void at_exit(void (*fn)()) { add(g_others, fn); }

void set_exit_hook(ExitHook hook) { g_hook = hook; }

void end_program(int status, const std::string& message) {
  // A cleanup that fails may call back in here: the flag makes that nested call skip both lists
  // and go straight to the hook or the exit, instead of recursing.
  if (!g_ending) {
    g_ending = true;
    run(g_terminal);
    run(g_others);
    // Cleared before the hook, which may throw, so that a later call runs the cleanups again.
    g_ending = false;
  }
  if (g_hook) g_hook(status, message);
  if (!message.empty()) std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(status);
}

void fatal(const std::string& operation, int code, const std::string& text) {
  std::string msg = "ERROR IN " + operation + ": " + std::to_string(code);
  if (!text.empty()) msg += " " + text;
  end_program(1, msg);
}

}  // namespace rt
