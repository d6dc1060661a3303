/*
 * Runs a three-field menu window on top of run_turns, which gets the window and two callbacks.
 * on_field turns each finished field into a move with select(), a call of the chosen action, or an
 * answer to leave.
 */
#include "runtime/screen/menu_screen.h"

#include "runtime/screen/turns.h"

namespace screen {
namespace {

Next on_field(const MenuScreen& menu, int done, int key) {
  switch (done) {
    case 1:
      if (key == keys::kEsc) return Next::kLeave;
      break;
    case 2:
      select(key == keys::kEsc ? 1 : 3);
      break;
    case 3: {
      int c = choice();
      // A choice of 0 or one beyond the actions is ignored and the menu stays.
      if (c < 1 || static_cast<std::size_t>(c) > menu.actions.size()) break;
      void (*action)() = menu.actions[static_cast<std::size_t>(c - 1)];
      if (action == nullptr) return Next::kLeave;
      action();
      break;
    }
    default:
      break;
  }
  return Next::kStay;
}

}  // namespace

void run_menu(const MenuScreen& menu) {
  run_turns({.window = menu.window,
             .open =
                 [&menu] {
                   if (menu.on_open != nullptr) menu.on_open();
                   return true;
                 },
             .dispatch = [&menu](int done, int key) { return on_field(menu, done, key); }});
}

}  // namespace screen
