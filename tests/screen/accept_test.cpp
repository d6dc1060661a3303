// The accept loop over a small form: first marker, two entries (the first
// required and upper case), last marker, confirmation pause.
#include <vector>

#include "tests/screen/fixture.h"

namespace screen_test {
namespace {

using namespace keys;

Str<5> A, B;

const screen::ScreenDecl kForm{
    .row = 1,
    .col = 1,
    .rows = 10,
    .cols = 40,
    .hue = 0x17,
    .help = "FORM",
    .fields =
        {
            {.kind = screen::Kind::kPass, .row = 8, .col = 30},
            {.kind = screen::Kind::kEntry,
             .row = 3,
             .col = 10,
             .width = 5,
             .var = screen::var(A),
             .options = screen::kRequired | screen::kUpper},
            {.kind = screen::Kind::kEntry, .row = 4, .col = 10, .width = 5, .var = screen::var(B)},
            {.kind = screen::Kind::kPass, .row = 6, .col = 30},
            {.kind = screen::Kind::kPause, .row = 6, .col = 30, .prompt = ""},
        },
};

// What the caller does before an accept: nothing, take the screen and start
// the completion pass from the field just ended (Ctrl-Enter handling), or
// select a field.
enum Before { kNothing = 0, kComplete = -1 };

struct Step {
  std::vector<int> keys;  // pushed before this accept
  int before;             // kNothing, kComplete, or a field to select
  int field, key;         // accept's result and keycode() after it
};

struct Case {
  const char* name;
  const char* a;  // A and B before the window opens
  const char* b;
  std::vector<Step> steps;
  const char* a_after;
  const char* b_after;
};

const std::vector<Case> kCases = {
    {"forward with Enter, pass-through keeps the key",
     "",
     "",
     {{{}, kNothing, 1, 0},
      {{'a', 'b', kEnter}, kNothing, 2, kEnter},
      {{'c', kTab}, kNothing, 3, kTab},
      {{}, kNothing, 4, kTab}},
     "AB",
     "c"},
    {"Esc on unchanged fields walks back to the first marker",
     "AB",
     "",
     {{{}, kNothing, 1, 0}, {{kEnter}, kNothing, 2, kEnter}, {{kEsc, kEsc}, kNothing, 1, kEsc}},
     "AB",
     ""},
    {"Esc in a changed field restores it and stays",
     "AB",
     "",
     {{{}, kNothing, 1, 0}, {{'Z', kEsc, kEnter}, kNothing, 2, kEnter}},
     "AB",
     ""},
    {"Up goes back to the entered field, giving up the edit",
     "AB",
     "XY",
     {{{}, kNothing, 1, 0},
      {{kEnter}, kNothing, 2, kEnter},
      {{'Q', kUp, 'Q', kEnter}, kNothing, 2, kEnter}},
     "QB",
     "XY"},
    {"Up from a field never entered lands on field 1", "AB", "", {{{kUp}, 3, 1, kUp}}, "AB", ""},
    {"an alerted key ends the field without storing, accept resumes there",
     "AB",
     "",
     {{{}, kNothing, 1, 0},
      {{'Z', kCtrlEsc}, kNothing, 2, kCtrlEsc},
      {{kEnter}, kNothing, 2, kEnter}},
     "ZB",
     ""},
    {"completion pass from Ctrl-Enter completes every field with key 0",
     "AB",
     "",
     {{{}, kNothing, 1, 0},
      {{'Z', kCtrlEnter}, kNothing, 2, kCtrlEnter},
      {{}, kComplete, 2, 0},
      {{}, kNothing, 3, 0},
      {{}, kNothing, 4, 0},
      {{}, kNothing, 5, 0},
      {{'x'}, kNothing, 5, 'x'}},
     "ZB",
     ""},
    {"completion pass stops on a required blank, the operator edits it",
     "",
     "",
     {{{}, kNothing, 1, 0},
      {{kCtrlEnter}, kNothing, 2, kCtrlEnter},
      {{'k', kEnter}, kComplete, 2, kEnter},
      {{'m', kEnter}, kNothing, 3, kEnter}},
     "K",
     "m"},
    {"a handler's select ends the pass",
     "AB",
     "",
     {{{}, kNothing, 1, 0},
      {{kCtrlEnter}, kNothing, 2, kCtrlEnter},
      {{}, kComplete, 2, 0},
      {{'C', kEnter}, 2, 2, kEnter}},
     "CB",
     ""},
    {"the pause completes with any key and resumes there after the last field",
     "AB",
     "",
     {{{'x'}, 5, 5, 'x'}, {{kDel}, kNothing, 5, kDel}},
     "AB",
     ""},
    {"Esc on the pause with no data field entered reaches the first marker",
     "AB",
     "",
     {{{}, kNothing, 1, 0}, {{kEsc}, 5, 1, kEsc}},
     "AB",
     ""},
};

TEST_F(ScreenTest, AcceptScripts) {
  for (const Case& c : kCases) {
    A = c.a;
    B = c.b;
    screen::Window w(kForm);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      for (int k : s.keys) term.push(k);
      standard_alerts();
      if (s.before == kComplete) {
        screen::update();
        screen::select(screen::field());
        screen::select();
      } else if (s.before > 0) {
        screen::select(s.before);
      }
      int got = screen::accept();
      EXPECT_EQ(got, s.field) << c.name << ", step " << i;
      EXPECT_EQ(screen::keycode(), s.key) << c.name << ", step " << i;
    }
    EXPECT_EQ(A.trimmed(), c.a_after) << c.name;
    EXPECT_EQ(B.trimmed(), c.b_after) << c.name;
    EXPECT_EQ(term.pending(), 0u) << c.name << ": keys left over";
    EXPECT_FALSE(term.ran_out()) << c.name;
  }
}

TEST_F(ScreenTest, AlertedEditStaysOnScreenAndUpdateTakesIt) {
  A = "AB";
  screen::Window w(kForm);
  standard_alerts();
  term.push({'Z', kCtrlEsc});
  screen::accept();  // first marker
  ASSERT_EQ(screen::accept(), 2);
  EXPECT_EQ(A.trimmed(), "AB");
  EXPECT_EQ(text(3, 10, 5), "ZB   ");
  screen::update();
  EXPECT_EQ(A.trimmed(), "ZB");
}

TEST_F(ScreenTest, RequiredBlankBeepsAndWaits) {
  A = "";
  screen::Window w(kForm);
  standard_alerts();
  term.push({kEnter, kEnter, 'q', kEnter});
  screen::accept();
  EXPECT_EQ(screen::accept(), 2);
  EXPECT_EQ(term.beeps(), 2);
  EXPECT_EQ(A.trimmed(), "Q");
}

TEST_F(ScreenTest, SelectedTracksTheNextField) {
  A = "AB";
  screen::Window w(kForm);
  standard_alerts();
  EXPECT_EQ(screen::accept(), 1);
  EXPECT_EQ(screen::selected(), 2);
  screen::select(4);
  EXPECT_EQ(screen::selected(), 4);
  EXPECT_EQ(screen::accept(), 4);
  EXPECT_EQ(screen::selected(), 5);
}

TEST_F(ScreenTest, EditedFieldShowsSwappedHueThenNormal) {
  A = "AB";
  screen::Window w(kForm);
  standard_alerts();
  term.push(kEnter);
  screen::accept();
  screen::accept();
  EXPECT_EQ(term.hue(3, 10), 0xf1);  // as presented while editing
  EXPECT_EQ(hue(3, 10), 0x1f);       // after leaving
}

}  // namespace
}  // namespace screen_test
