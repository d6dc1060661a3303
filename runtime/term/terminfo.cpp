#include "runtime/term/terminfo.h"

#define NCURSES_NOMACROS 1
#include <curses.h>
#include <term.h>

namespace terminfo {

// curses' newterm leaks its half-made screen when the type is unknown, so
// the back end asks here first.
bool addresses_cursor(const char* type, int fd) {
  TERMINAL* before = set_curterm(nullptr);
  int err = 0;
  bool ok = setupterm(type, fd, &err) == OK;
  if (ok) {
    const char* cup = tigetstr("cup");
    ok = !absent(cup);
    del_curterm(cur_term);
  }
  set_curterm(before);
  return ok;
}

bool absent(const char* capability) {
  // tigetstr's documented sentinel for "not a string capability".
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  return capability == nullptr || capability == reinterpret_cast<const char*>(-1);
}

}  // namespace terminfo
