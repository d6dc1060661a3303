// The loop every screen procedure runs: open the window, then turn by turn
// accept and dispatch on the field just completed, until told to leave; the
// window closes on the way out. Ctrl-Esc leaves at once and Ctrl-Enter takes
// the screen as shown on every screen, so no instance handles them.
#pragma once

#include <functional>

#include "runtime/screen/screen.h"

namespace screen {

enum class Next { kStay, kLeave };

struct Turns {
  const ScreenDecl* window;
  // What the window's fields show when it opens.
  Fields fields = Fields::kFromVariables;
  // Once the window is open and the cursor off; false leaves at once.
  std::function<bool()> open = nullptr;
  // Before each accept.
  std::function<void()> before = nullptr;
  // After each accept that Ctrl-Esc did not end, before Ctrl-Enter is taken.
  std::function<void()> accepted = nullptr;
  // The field accept returned from and the key that ended it (0 during a
  // completion pass). Not called for Ctrl-Enter.
  std::function<Next(int done, int key)> dispatch;
};

void run_turns(const Turns& t);

}  // namespace screen
