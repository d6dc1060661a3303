#include "runtime/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace rt {
namespace {
std::vector<void (*)()>& cleanups() {
  static std::vector<void (*)()> list;
  return list;
}
ExitHook g_hook = nullptr;
bool g_ending = false;
}  // namespace

void at_exit(void (*fn)()) {
  for (auto* f : cleanups())
    if (f == fn) return;
  cleanups().push_back(fn);
}

void set_exit_hook(ExitHook hook) { g_hook = hook; }

void end_program(int status, const std::string& message) {
  if (!g_ending) {
    g_ending = true;
    auto& list = cleanups();
    for (auto it = list.rbegin(); it != list.rend(); ++it) (*it)();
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
