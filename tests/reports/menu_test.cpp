// The report menu and the date prompt: their windows, their keys, and the
// FROMDATE they leave behind.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "data/globals.h"
#include "data/procedures.h"
#include "runtime/screen/screen.h"
#include "runtime/term/keys.h"
#include "tests/reports/fixture.h"
#include "tests/support/golden.h"
#include "tests/support/harness.h"

namespace {

using dates::day_number;

// Row and column count from 1 as on the screen, while cells count from 0. There is no bounds
// check: col - 1 + n must stay within the row.
std::string text_at(const term::Frame& f, int row, int col, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i)
    s += static_cast<char>(f.cells[row - 1][col - 1 + static_cast<int>(i)].ch);
  return s;
}

// The window as it waits for its first key, the bar on item 1, against its
// golden dump.
TEST(ReportMenu, ShowsItsWindow) {
  harness::Session s;
  s.term().record_frames(true);
  // The single key ends the menu, so the first recorded frame is the untouched window.
  s.term().push(keys::kCtrlEsc);
  MNUREPORTS();
  // Fatal, because front() on an empty vector is undefined.
  ASSERT_FALSE(s.term().frames().empty());
  EXPECT_TRUE(golden::matches("reports/windows/MNUREPORTS.txt",
                              {{"opened, the bar on item 1", s.term().frames().front()}}));
}

TEST(ReportMenu, LeavesOnEscCtrlEscAndItemFour) {
  struct Case {
    const char* what;
    std::vector<int> keys;
  };
  // The bar starts on item 1, so three Downs bring it to item 4.
  const Case cases[] = {
      {"Esc", {keys::kEsc}},
      {"Ctrl-Esc", {keys::kCtrlEsc}},
      {"item 4", {keys::kDown, keys::kDown, keys::kDown, keys::kEnter}},
      {"Ctrl-Enter on item 4", {keys::kDown, keys::kDown, keys::kDown, keys::kCtrlEnter}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    harness::Session s;
    for (int k : c.keys) s.term().push(k);
    MNUREPORTS();
    // A script that runs out also ends the menu, so this check shows that the listed keys did it.
    EXPECT_FALSE(s.term().ran_out());
    EXPECT_EQ(s.printed(), "");
  }
}

TEST(ReportMenu, CtrlEnterRunsTheItemUnderTheBar) {
  harness::Session s;
  // Down moves to item 2, the current contacts report. The last key is needed because the menu
  // comes back after printing.
  s.term().push({keys::kDown, keys::kCtrlEnter, keys::kCtrlEsc});
  MNUREPORTS();
  EXPECT_FALSE(s.term().ran_out());
  EXPECT_EQ(s.printed(), fixture::expected("current_empty.prn"));
}

// F1 on the menu shows its own topic, MNUREPOR.
TEST(ReportMenu, F1ShowsItsTopic) {
  harness::Session s;
  const std::string path = s.dir() + "/TARVEN.HLP";
  {
    // The inner block closes the stream, so the topics are on disk before screen::help() is given
    // the path.
    std::ofstream hlp(path);
    // The text of a topic repeats its name, so a frame tells which one was opened; MENU and
    // UPDFROM are there as wrong choices.
    for (const char* t : {"MENU", "MNUREPOR", "UPDFROM"}) hlp << "@" << t << " Topic " << t << "\n";
  }
  screen::help(path);
  s.term().record_frames(true);
  s.term().push({keys::kF1, keys::kEsc, keys::kCtrlEsc});
  MNUREPORTS();
  bool shown = false;
  for (const term::Frame& f : s.term().frames())
    for (int r = 1; r <= 25 && !shown; ++r)
      shown = text_at(f, r, 1, 80).find("Topic MNUREPOR") != std::string::npos;
  EXPECT_TRUE(shown);
  EXPECT_FALSE(s.term().ran_out());
}

TEST(ReportMenu, TodayIsTakenWhenTheMenuStarts) {
  harness::Session s(day_number(2027, 3, 9));
  // A different day is planted first, so the test passes only if MNUREPORTS() replaces it with the
  // session's date.
  TODAYDATE = day_number(2026, 1, 1);
  s.term().push(keys::kCtrlEsc);
  MNUREPORTS();
  EXPECT_EQ(static_cast<std::int32_t>(TODAYDATE), day_number(2027, 3, 9));
}

// The frame shown while the date prompt waited for its first key.
const term::Frame* prompt_frame(const term::Scripted& t) {
  for (const term::Frame& f : t.frames())
    if (f.cells[5][15].ch == 0xC9) return &f;  // its corner at row 6, column 16
  // Callers must check for null before using the frame.
  return nullptr;
}

TEST(DatePrompt, ShowsItsWindowWithTheLastDateAndNoHelp) {
  harness::Session s;
  FROMDATE = day_number(2026, 12, 20);
  s.term().record_frames(true);
  // F1 leaves the prompt open, and with nothing typed a single Esc then closes it.
  s.term().push({keys::kF1, keys::kEsc});
  UPDFROM();
  EXPECT_GT(s.term().beeps(), 0) << "F1 finds no help topic";
  const term::Frame* f = prompt_frame(s.term());
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(
      golden::matches("reports/windows/UPDFROM.txt", {{"opened on the last date, 20/12/26", *f}}));
}

TEST(DatePrompt, SetsFromDateOnlyWhenConfirmed) {
  // The starting FROMDATE for the cases below; those that leave by Esc or Ctrl-Esc must end with
  // it unchanged.
  const std::int32_t earlier = day_number(2026, 12, 20);
  struct Case {
    const char* what;
    std::vector<int> keys;
    const char* typed;  // typed before the keys, or nullptr
    std::int32_t fromdate;
    int actioncode;
  };
  // Typed years have two digits: 30 gives 2030 and 91 gives 1991. After typing, the first Esc
  // restores the old date and the second leaves the prompt. An impossible date still counts as
  // confirmed, so it stores 0 and sets ACTIONCODE to 0.
  const Case cases[] = {
      {"Esc keeps the date", {keys::kEsc}, nullptr, earlier, 9},
      {"Ctrl-Esc keeps a typed date unstored", {keys::kCtrlEsc}, "01/01/30", earlier, 9},
      {"Esc twice undoes a typed date", {keys::kEsc, keys::kEsc}, "01/01/30", earlier, 9},
      {"Enter on the unchanged date", {keys::kEnter}, nullptr, earlier, 0},
      {"Enter stores a typed date", {keys::kEnter}, "05/06/91", day_number(1991, 6, 5), 0},
      {"Ctrl-Enter takes the date shown",
       {keys::kCtrlEnter},
       "01/01/30",
       day_number(2030, 1, 1),
       0},
      {"a two-digit year in the window", {keys::kEnter}, "22/12/26", day_number(2026, 12, 22), 0},
      {"an impossible date is 0", {keys::kEnter}, "31/02/91", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    harness::Session s;
    FROMDATE = earlier;
    // 9 is a marker value: it survives when the prompt is abandoned and becomes 0 when it is
    // confirmed.
    ACTIONCODE = 9;
    // The typed text is queued ahead of the keys, so it is in the field when they arrive.
    if (c.typed != nullptr) s.term().type(c.typed);
    for (int k : c.keys) s.term().push(k);
    UPDFROM();
    EXPECT_FALSE(s.term().ran_out());
    EXPECT_EQ(static_cast<std::int32_t>(FROMDATE), c.fromdate);
    EXPECT_EQ(ACTIONCODE, c.actioncode);
  }
}

}  // namespace
