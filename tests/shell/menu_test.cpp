#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "data/globals.h"
#include "data/procedures.h"
#include "runtime/screen/screen.h"
#include "tests/support/golden.h"
#include "tests/support/harness.h"

namespace {

using harness::Session;

// Screen place of a menu window cell (the window is at screen row 2, col 10).
int R(int window_row) { return window_row + 1; }
int C(int window_col) { return window_col + 9; }

// The window with the bar on the first choice (its text only, 0x70
// swapped), against its golden dump; today is taken as the menu opens.
TEST(Menu, WindowAsDeclared) {
  Session s;
  s.term().push(keys::kCtrlEsc);
  MENU();
  EXPECT_TRUE(golden::matches("shell/windows/MENU.txt",
                              {{"opened, the bar on the first choice", s.term().shown()}}));
  EXPECT_EQ(TODAYDATE, dates::day_number(2026, 12, 22));
}

// The menu names no help topic: F1 reaches the menu field, which beeps, and
// no help window opens although a help file is named.
TEST(Menu, F1HasNoTopic) {
  Session s;
  const std::string path = s.dir() + "/TARVEN.HLP";
  {
    std::ofstream hlp(path);
    for (const char* t : {"MENU", "MAINMENU", "TBLAGENC"}) hlp << "@" << t << " Topic\nText.\n";
  }
  screen::help(path);
  s.term().record_frames(true);
  s.term().push({keys::kF1, keys::kCtrlEsc});
  MENU();
  EXPECT_EQ(s.term().beeps(), 1);
  for (const term::Frame& f : s.term().frames())
    EXPECT_EQ(f.cells[R(3) - 1][C(6) - 1].ch, 'H') << "a window over the menu";
}

TEST(Menu, WaysOut) {
  struct Case {
    const char* name;
    std::vector<int> keys;
  };
  const Case cases[] = {
      {"Esc", {keys::kEsc}},
      {"Ctrl-Esc", {keys::kCtrlEsc}},
      {"Log Off by arrows",
       {keys::kDown, keys::kDown, keys::kDown, keys::kDown, keys::kDown, keys::kDown,
        keys::kEnter}},
      {"Log Off by first letters", {'l', 'L', keys::kEnter}},
      {"Log Off by End then Up", {keys::kEnd, keys::kUp, keys::kEnter}},
      {"Log Off by Ctrl-Enter", {keys::kEnd, keys::kUp, keys::kCtrlEnter}},
  };
  for (const auto& c : cases) {
    Session s;
    for (int k : c.keys) s.term().push(k);
    s.term().push(keys::kCtrlQ);  // would beep and stay if MENU had not left
    MENU();
    EXPECT_EQ(s.term().pending(), 1u) << c.name;
    EXPECT_FALSE(s.term().ran_out()) << c.name;
  }
}

}  // namespace
