#include "runtime/screen/menu_screen.h"

namespace screen {

void run_menu(const MenuScreen& menu) {
  Window window(*menu.window);
  setcursor();
  if (menu.on_open != nullptr) menu.on_open();
  for (;;) {
    accept_turn();
    if (keycode() == keys::kCtrlEsc) return;
    if (keycode() == keys::kCtrlEnter) {
      take_screen();
      continue;
    }
    switch (field()) {
      case 1:
        if (keycode() == keys::kEsc) return;
        break;
      case 2:
        select(keycode() == keys::kEsc ? 1 : 3);
        break;
      case 3: {
        int c = choice();
        if (c < 1 || static_cast<std::size_t>(c) > menu.actions.size()) break;
        void (*action)() = menu.actions[static_cast<std::size_t>(c - 1)];
        if (action == nullptr) return;
        action();
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace screen
