/*
 * Asks the operator whether to retry or quit while a server is unreachable. The reason is
 * converted and wrapped once, then a loop redraws the two choices and reads keys until one of them
 * decides; true means retry.
 */
#include "runtime/screen/outage.h"

#include <string>

#include "runtime/cp437.h"
#include "runtime/screen/internal.h"

namespace screen {
namespace {

constexpr Hue kHue = 0x4f;     // the stop message's: something is wrong
constexpr Hue kChosen = 0x70;  // the choice Enter takes
constexpr int kWidth = 70;     // of a line of the reason
constexpr int kLines = 8;      // two hosts' reasons fit

const ScreenDecl kNotice{
    .row = 5,
    .col = 4,
    .rows = 15,
    .cols = 74,
    .hue = kHue,
    .texts = {{2, 18, "The register's server cannot be reached"},
              {13, 13, "Retry: try again (R)    Quit: end the program (Q)"}},
};

struct Choice {
  int col;
  const char* text;
};
const Choice kChoices[] = {{28, " Retry "}, {41, " Quit "}};

// `why` in code page 437, over at most kLines lines of kWidth, broken at
// blanks where one is near.
std::vector<std::string> lines_of(std::string_view why) {
  std::string text;
  // Text that does not convert is shown byte for byte, so a reason still appears.
  if (!rt::utf8_to_cp437(why, text)) text = std::string(why);
  std::vector<std::string> out;
  while (!text.empty() && static_cast<int>(out.size()) < kLines) {
    // The search includes index 70, so a blank just after a full line still lets all 70 characters
    // stay.
    std::size_t n = text.size() <= kWidth ? text.size() : text.rfind(' ', kWidth);
    // A break before column 35 would waste half the line: if the only blank is at 20, the word is
    // split at 70 instead.
    if (n == std::string::npos || n < kWidth / 2) n = std::min<std::size_t>(kWidth, text.size());
    out.push_back(text.substr(0, n));
    text.erase(0, n);
    while (!text.empty() && text.front() == ' ') text.erase(0, 1);
  }
  // Text left over means the last line was cut from a longer rest and has at least 35 characters,
  // so there is room for the dots.
  if (!text.empty()) out.back().replace(out.back().size() - 3, 3, "...");
  return out;
}

void show_choices(int chosen) {
  for (int i = 0; i < 2; ++i)
    show(kNotice.row + 11, kNotice.col + kChoices[i].col, kChoices[i].text,
         i == chosen ? kChosen : kHue);
  setfocus(kNotice.row + 11, kNotice.col + kChoices[chosen].col + 1);
}

}  // namespace

bool outage_notice(std::string_view why) {
  Window w(kNotice);
  setcursor();
  const std::vector<std::string> lines = lines_of(why);
  // At most eight lines fill row offsets 2 to 9, above the choices at 11.
  for (std::size_t i = 0; i < lines.size(); ++i)
    show(kNotice.row + 2 + static_cast<int>(i), kNotice.col + 2, lines[i], kHue);
  int chosen = 0;
  for (;;) {
    show_choices(chosen);
    const int k = detail::raw_key();
    if (k == keys::kLeft || k == keys::kRight || k == keys::kTab || k == keys::kShiftTab)
      chosen = 1 - chosen;
    else if (k == keys::kEnter)
      return chosen == 0;
    else if (k == 'r' || k == 'R')
      return true;
    else if (k == 'q' || k == 'Q' || k == keys::kCtrlEsc || k == keys::kCtrlQ)
      return false;
    else
      detail::sound_beep();
  }
}

}  // namespace screen
