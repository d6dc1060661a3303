// The accept loop over a small form: first marker, two entries (the first
// required and upper case), last marker, confirmation pause.
#include <vector>

#include "tests/screen/fixture.h"

namespace screen_test {
namespace {

using namespace keys;

// Feeds prepared keys to screen::accept and checks which field it ends, what keycode() says
// afterwards, what the bound variables hold and what the cells show. Keys go into term first,
// accept takes them from there, and an edit reaches its variable when the field completes or when
// screen::update takes the screen. A and B are shared by the tests over the small form, so each of
// those tests sets A before it opens its window; B may still hold an earlier test's text. The last
// test uses pseudo-random keys on its own form and checks ranges, coverage and the restored
// screen.
Str<5> A, B;

// Fields are numbered from 1 in list order, so A is field 2, B is field 3 and the pause is field
// 5; the scripts below rely on these numbers. The window starts at row 1, column 1, so field
// positions equal screen positions in the checks.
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

// A step with no keys suits a field that ends without reading one, such as a marker or a field in
// a completion pass.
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

// Typing overwrites from the first column, which explains the expected texts. In the Up case the
// first Q goes into B and is given up, Up returns to field 2, and the second Q turns "AB" into
// "QB" while B stays "XY".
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
    // A new window for each case keeps the selected field and edit state of one script out of the
    // next.
    screen::Window w(kForm);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      for (int k : s.keys) term.push(k);
      standard_alerts();
      if (s.before == kComplete) {
        // The order matters. update() stores the edited text first, select(field()) puts the pass
        // on the field just ended, and the bare select() starts it. Selecting a field by number
        // after that would end the pass again.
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
    // Keys left over mean that some accept ended before reading all that its step pushed, even if
    // its field number was right.
    EXPECT_EQ(term.pending(), 0u) << c.name << ": keys left over";
    EXPECT_FALSE(term.ran_out()) << c.name;
  }
}

TEST_F(ScreenTest, AlertedEditStaysOnScreenAndUpdateTakesIt) {
  A = "AB";
  screen::Window w(kForm);
  standard_alerts();
  term.push({'Z', kCtrlEsc});
  // The marker ends without reading a key, so the Z already queued is still there for field 2.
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
  // Each of the first two Enters meets a blank required field and beeps; q is stored as Q, and the
  // third Enter ends the field.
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
  // term.hue gives the colours last presented, when Enter was read, while hue reads the screen
  // after the field was left. Swapping the two hex digits of 0x1f gives 0xf1.
  EXPECT_EQ(term.hue(3, 10), 0xf1);  // as presented while editing
  EXPECT_EQ(hue(3, 10), 0x1f);       // after leaving
}

}  // namespace
}  // namespace screen_test

namespace screen_test {
namespace {

// Every kind of field in one window, driven by random keys: accept always
// returns a field of the window, and closing the window gives back exactly
// the screen that was under it.
TEST_F(ScreenTest, RandomKeysOverEveryFieldKind) {
  static Str<6> text;
  static Long date;
  static Str<12> pick;
  static Str<1> yes;
  // The box holds 4 lines of 10 characters, so it needs 40; only 2 lines show at a time.
  static char box[40];
  static int bar = 1;
  screen::ScreenDecl d{
      .row = 2, .col = 3, .rows = 20, .cols = 70, .hue = 0x17, .separators = {{10}}};
  d.fields = {
      {.kind = screen::Kind::kPass, .row = 10, .col = 60},
      {.kind = screen::Kind::kEntry,
       .row = 2,
       .col = 3,
       .width = 6,
       .var = screen::var(text),
       .options = screen::kUpper | screen::kLeft},
      {.kind = screen::Kind::kEntry,
       .row = 3,
       .col = 3,
       .width = 8,
       .var = screen::var(date),
       .options = screen::kInsert,
       .picture = screen::Picture::kDate},
      {.kind = screen::Kind::kMenu,
       .var = screen::var(pick),
       .choices = {{4, 3, "One"}, {4, 9, "Two"}}},
      {.kind = screen::Kind::kOption,
       .row = 5,
       .col = 3,
       .width = 1,
       .var = screen::var(yes),
       .choices = {{5, 6, "Y"}, {5, 8, "N"}}},
      {.kind = screen::Kind::kTextBox,
       .row = 6,
       .col = 3,
       .width = 10,
       .var = screen::var(box, 40),
       .rows = 2,
       .lines = 4},
      {.kind = screen::Kind::kPoint,
       .row = 12,
       .col = 2,
       .width = 20,
       .hue = 0x71,
       .rows = 5,
       .index = &bar,
       .esc_target = 1},
      {.kind = screen::Kind::kPause, .row = 18, .col = 3, .prompt = "Press a key"},
  };
  const int pool[] = {kEsc,      kEnter,    kTab,      kBackspace, kHome,      kUp,      kPgUp,
                      kLeft,     kRight,    kEnd,      kDown,      kPgDn,      kIns,     kDel,
                      kShiftTab, kCtrlPgUp, kCtrlPgDn, kF1,        kCtrlEnter, kUnknown, 'a',
                      '1',       '/',       ' ',       'y',        'N',        0xE9};
  // A fixed seed makes every run draw the same sequence, so a failure can be repeated.
  std::uint32_t seed = 7;
  auto next = [&seed](std::uint32_t n) {
    // Unsigned arithmetic wraps at 32 bits by definition. The upper half is used because the low
    // bits of such a generator repeat quickly. From seed 7 the first draw is 52332, and 52332 % 27
    // is 6, which picks kPgUp.
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  // Each row gets its own hue, 0x21 to 0x39, so a row put back in the wrong place is noticed.
  for (int r = 1; r <= 25; ++r) screen::show(r, 1, std::string(80, '.'), 0x20 + r);
  const term::Frame before = screen::frame();
  // Indexed by field number 1 to 8; slot 0 stays unused. The two asserts on got keep the index in
  // range.
  int ended[9] = {};
  {
    // The inner block closes the window before the final comparison with the saved screen.
    screen::Window w(d);
    // A point field over blank rows is passed at once, so the bar needs some text to stand on.
    for (int k = 1; k <= 3; ++k) screen::show(13 + k, 5, "item " + std::to_string(k), 0x1f);
    for (int turn = 0; turn < 400; ++turn) {
      standard_alerts();
      for (int i = 0; i < 6; ++i) term.push(pool[next(std::size(pool))]);
      term.push(kCtrlEnter);  // every turn ends, whatever the field
      int got = screen::accept();
      ASSERT_GE(got, 1);
      ASSERT_LE(got, 8);
      ++ended[got];
      // The second draw happens only after Ctrl-Enter, so a change in accept's behaviour also
      // changes the keys drawn from then on.
      if (screen::keycode() == kCtrlEnter && next(2) == 0) {
        screen::update();
        screen::select(got);
        screen::select();
      }
      while (term.pending() > 0) term.read_key();
    }
  }
  // Guards against a run that passes without ever ending some kind of field.
  for (int n = 1; n <= 8; ++n) EXPECT_GT(ended[n], 0) << "field " << n << " never ended";
  EXPECT_EQ(differs_from(before), "");
}

}  // namespace
}  // namespace screen_test
