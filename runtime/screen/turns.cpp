/*
 * Drives one screen through the callbacks in Turns; dispatch is the only one called without a
 * check, so it must be set.
 */
#include "runtime/screen/turns.h"

namespace screen {

void run_turns(const Turns& t) {
  Window window(*t.window, t.fields);
  setcursor();
  if (t.open && !t.open()) return;
  for (;;) {
    if (t.before) t.before();
    int done = accept_turn();
    int key = keycode();
    if (key == keys::kCtrlEsc) return;
    if (t.accepted) t.accepted();
    if (key == keys::kCtrlEnter) {
      take_screen();
      continue;
    }
    if (t.dispatch(done, key) == Next::kLeave) return;
  }
}

}  // namespace screen
