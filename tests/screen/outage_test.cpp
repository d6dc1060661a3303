// The notice shown while the register's server cannot be reached.
#include "runtime/screen/outage.h"

#include <string>
#include <vector>

#include "tests/screen/fixture.h"
#include "tests/support/golden.h"

namespace screen_test {
namespace {

using namespace keys;

// Longer than a screen row, so the notice cannot show it on one line.
const char* const kWhy =
    "host /srv/pg/primary,/srv/pg/standby database tarven: connection to server on socket "
    "\"/srv/pg/primary/.s.PGSQL.5432\" failed: No such file or directory";

// All rows run over the same open window, so each call must leave the screen and the keycode as it
// found them or the next row fails too. Left from Retry reaches Quit, so the choice wraps round.
TEST_F(ScreenTest, OutageNoticeAnswersRetryOrQuit) {
  struct Case {
    std::vector<int> keys;
    bool retry;
    // Beeps for this row alone; Esc and 'x' give one each in the last row.
    int beeps;
  };
  const Case cases[] = {
      {{kEnter}, true, 0},  // Retry comes first
      {{kRight, kEnter}, false, 0},
      {{kTab, kShiftTab, kEnter}, true, 0},
      {{kLeft, kEnter}, false, 0},
      {{'r'}, true, 0},
      {{'R'}, true, 0},
      {{'q'}, false, 0},
      {{'Q'}, false, 0},
      {{kCtrlEsc}, false, 0},
      {{kCtrlQ}, false, 0},
      {{kEsc, 'x', kEnter}, true, 2},  // a stray Esc never ends the program
  };
  screen::ScreenDecl d{.row = 1, .col = 1, .rows = 3, .cols = 10, .hue = 0x17};
  d.fields = {{.kind = screen::Kind::kPause, .row = 2, .col = 2}};
  screen::Window w(d);
  // Accept reads this key and leaves it as the keycode, a known value that the notice's own key
  // reads must not replace.
  term.push('k');
  screen::accept();
  const term::Frame before = screen::frame();
  // The terminal's count keeps running, so each row is measured against the count left by the one
  // before.
  int beeps = term.beeps();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.keys));
    for (int k : c.keys) term.push(k);
    EXPECT_EQ(screen::outage_notice(kWhy), c.retry);
    EXPECT_EQ(term.beeps() - beeps, c.beeps);
    beeps = term.beeps();
    EXPECT_EQ(screen::keycode(), 'k');
    EXPECT_EQ(differs_from(before), "");
  }
}

// One frame is recorded for each key read: Right and Enter in the first call, 'R' in the second,
// three in all. Frame 0 therefore shows Retry chosen, frame 1 Quit, and frame 2 the long reason.
TEST_F(ScreenTest, OutageNoticeNamesTheServerAndTheReason) {
  term.record_frames(true);
  term.push({kRight, kEnter});
  EXPECT_FALSE(screen::outage_notice(kWhy));
  term.push('R');
  // A reason longer than its eight lines is cut.
  std::string longer = kWhy;
  // Adds six copies to the first, seven in all.
  for (int i = 0; i < 6; ++i) longer += std::string(" ") + kWhy;
  EXPECT_TRUE(screen::outage_notice(longer));
  ASSERT_EQ(term.frames().size(), 3u);
  // The screen reader is on the choice Enter takes.
  EXPECT_EQ(term.frames()[0].focus_row, 16);
  // Right moves the focus from column 33 to 46, which shows that it follows the highlighted
  // choice.
  EXPECT_EQ(term.frames()[0].focus_col, 33);
  EXPECT_EQ(term.frames()[1].focus_col, 46);
  EXPECT_TRUE(golden::matches("screen/windows/OUTAGE.txt",
                              {{"the primary gone, Retry chosen", term.frames()[0]},
                               {"Quit chosen", term.frames()[1]},
                               {"a reason longer than the notice", term.frames()[2]}}));
}

}  // namespace
}  // namespace screen_test
