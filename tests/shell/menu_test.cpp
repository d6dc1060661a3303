#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "data/globals.h"
#include "data/procedures.h"
#include "runtime/screen/screen.h"
#include "tests/support/harness.h"

namespace {

using harness::Session;

// Screen place of a menu window cell (the window is at screen row 2, col 10).
int R(int window_row) { return window_row + 1; }
int C(int window_col) { return window_col + 9; }

TEST(Menu, WindowAsDeclared) {
  Session s;
  s.term().push(keys::kCtrlEsc);
  MENU();
  const auto& t = s.term();
  // The frame with its two separators and the labels set into them.
  EXPECT_EQ(static_cast<unsigned char>(t.row(R(1))[C(1) - 1]), 0xC9);
  EXPECT_EQ(static_cast<unsigned char>(t.row(R(1))[C(63) - 1]), 0xBB);
  EXPECT_EQ(static_cast<unsigned char>(t.row(R(5))[C(1) - 1]), 0xC7);
  EXPECT_EQ(static_cast<unsigned char>(t.row(R(5))[C(2) - 1]), 0xC4);
  EXPECT_EQ(static_cast<unsigned char>(t.row(R(20))[C(63) - 1]), 0xB6);
  EXPECT_EQ(static_cast<unsigned char>(t.row(R(22))[C(1) - 1]), 0xC8);
  EXPECT_EQ(t.row(R(1)).substr(C(24) - 1, 16), " Agency Logging ");
  EXPECT_EQ(t.hue(R(1), C(24)), 0x4e);
  EXPECT_EQ(t.hue(R(1), C(39)), 0x4e);
  EXPECT_EQ(t.row(R(3)).substr(C(6) - 1, 22), "Harrowdale : Main Menu");
  EXPECT_EQ(t.row(R(5)).substr(C(28) - 1, 9), "Main Menu");
  EXPECT_EQ(t.hue(R(5), C(27)), 0x4e);
  struct Case {
    int row, col;
    const char* text;
  };
  const Case choices[] = {{7, 15, "List current contacts with Agencies"},
                          {9, 19, "Log a contact with an Agency"},
                          {10, 15, "Set up general details for an Agency"},
                          {11, 15, "Set up Branch details for an Agency"},
                          {13, 21, "Maintain Location Codes"},
                          {14, 21, "Maintain Staff by Branch"},
                          {16, 26, "Log Off System"},
                          {18, 26, "Produce Reports"}};
  for (const auto& c : choices) {
    EXPECT_EQ(t.row(R(c.row)).substr(C(c.col) - 1, std::string(c.text).size()), c.text) << c.text;
  }
  // The bar on the first choice shows its hue swapped; the others 0x70.
  EXPECT_EQ(t.hue(R(7), C(15)), 0x07);
  EXPECT_EQ(t.hue(R(9), C(19)), 0x70);
  EXPECT_EQ(t.hue(R(9), C(14)), 0x70);
  EXPECT_EQ(t.hue(R(13), C(20)), 0x70);
  EXPECT_EQ(t.hue(R(16), C(26)), 0x70);
  EXPECT_EQ(TODAYDATE, dates::day_number(2026, 12, 22));
}

// The bars behind the choices, each exactly as wide as declared (the cells
// either side are in the window's hue), and the highlight on choice 1 over
// its text only, 0x70 swapped.
TEST(Menu, BarsBehindTheChoices) {
  Session s;
  s.term().push(keys::kCtrlEsc);
  MENU();
  const auto& t = s.term();
  struct Bar {
    int row, from, to;  // window row and columns
  };
  const Bar bars[] = {{7, 14, 51},  {9, 14, 51},  {10, 14, 51}, {11, 14, 51},
                      {13, 20, 45}, {14, 20, 45}, {16, 26, 39}, {18, 26, 40}};
  for (const Bar& b : bars) {
    SCOPED_TRACE("window row " + std::to_string(b.row));
    for (int c = b.from; c <= b.to; ++c) {
      bool highlight = b.row == 7 && c >= 15 && c < 15 + 35;
      EXPECT_EQ(t.hue(R(b.row), C(c)), highlight ? 0x07 : 0x70) << c;
    }
    EXPECT_EQ(t.hue(R(b.row), C(b.from - 1)), 0x17);
    EXPECT_EQ(t.hue(R(b.row), C(b.to + 1)), 0x17);
  }
  for (int r : {6, 8, 12, 15, 17, 19})
    for (int c = 2; c <= 62; ++c) EXPECT_EQ(t.hue(R(r), C(c)), 0x17) << r << "," << c;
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
