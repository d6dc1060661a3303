/*
 * Shows one line of text in a small window and blocks until a key comes.
 */
#include "runtime/screen/notice.h"

#include <string>

#include "runtime/screen/internal.h"
#include "runtime/screen/screen.h"

namespace screen {

void notice(std::string_view text) {
  static const ScreenDecl kNotice{
      .row = 9,
      .col = 12,
      .rows = 7,
      .cols = 56,
      .hue = 0x70,
      .texts = {{5, 16, "Press any key to continue"}},
  };
  // Cut before centring, so the line fits the 50 places that start three columns inside the frame.
  std::string line(text.substr(0, 50));
  Window w(kNotice);
  setcursor();
  line = center(line, 50);
  show(kNotice.row + 2, kNotice.col + 3, line, kNotice.hue);
  setfocus(kNotice.row + 2, kNotice.col + 3 + static_cast<int>(line.find_first_not_of(' ')));
  detail::raw_key();
}

}  // namespace screen
