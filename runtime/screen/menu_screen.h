// The menu screen every menu of the program is: field 1 and field 2 are
// pass-through fields and field 3 a menu whose choice n runs actions[n - 1].
#pragma once

#include <span>

#include "runtime/screen/screen.h"

namespace screen {

struct MenuScreen {
  const ScreenDecl* window;
  // Run once the window is open and the cursor off (the menu's value is
  // blanked there, so the bar starts on the first choice).
  void (*on_open)();
  // One per choice; nullptr leaves the menu.
  std::span<void (*const)()> actions;
};

// Runs the menu until it is left: by a choice without an action, by Ctrl-Esc
// at once, or by Esc, which goes back from the menu to field 2 and from there
// to field 1. Ctrl-Enter takes the choice under the bar as Enter does. After
// an action the bar stands on the choice just run.
void run_menu(const MenuScreen& menu);

}  // namespace screen
