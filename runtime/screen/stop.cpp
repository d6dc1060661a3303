// The stop message: the program's own question before it ends.
#include "runtime/fatal.h"
#include "runtime/screen/internal.h"

namespace screen {

// Asks over the current screen whether to end the program, and loops until one of the accepted
// keys arrives. Keys come from raw_key(), which records none, so the caller's keycode() survives.
// The local window gives the cells back on return.
void stop(std::string_view text, const std::string& on_quit) {
  static const ScreenDecl kStop{
      .row = 9,
      .col = 12,
      .rows = 7,
      .cols = 56,
      .hue = 0x4f,
      .texts = {{5, 7, "Press Esc to quit program, Enter to continue"}},
  };
  std::string quoted = "'" + std::string(text) + "'";
  // The quotes count: 44 characters fit whole, while 45 lose the closing quote.
  if (quoted.size() > 46) quoted.resize(46);
  Window w(kStop);
  setcursor();
  std::string line = center(quoted, 46);
  show(kStop.row + 2, kStop.col + 5, line, kStop.hue);
  // Six quoted characters get 20 blanks before them, so the focus lands in column 37.
  setfocus(kStop.row + 2, kStop.col + 5 + static_cast<int>(line.find_first_not_of(' ')));
  for (;;) {
    int k = detail::raw_key();
    if (k == keys::kEsc || k == keys::kCtrlEsc || k == keys::kCtrlQ)
      rt::end_program(1, on_quit.empty() ? quoted : on_quit);
    if (k == keys::kEnter || k == keys::kCtrlEnter) return;
    detail::sound_beep();
  }
}

}  // namespace screen
