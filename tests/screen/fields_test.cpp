// Field kinds: entry editing, the date picture, menu, option, point and
// text box.
#include <string>
#include <vector>

#include "runtime/screen/date_entry.h"
#include "tests/screen/fixture.h"

namespace screen_test {
namespace {

using namespace keys;

// ---------------------------------------------------------------------------
// Entry editing

Str<6> E;

struct EntryCase {
  const char* name;
  const char* start;
  unsigned options;
  std::vector<int> keys;  // Enter is added
  const char* stored;
};

TEST_F(ScreenTest, EntryEditing) {
  const std::vector<EntryCase> cases = {
      {"overwrite from the first column", "abcdef", 0, {'X', 'Y'}, "XYcdef"},
      {"insert mode pushes the rest right and drops the end",
       "abcdef",
       screen::kInsert,
       {'X'},
       "Xabcde"},
      {"Ins switches mode", "abc", 0, {kIns, 'X'}, "Xabc"},
      {"Right, Left, Home", "abc", 0, {kRight, kRight, 'X', kHome, 'Y', kLeft, 'Z'}, "ZbX"},
      {"End goes past the text", "ab", 0, {kEnd, 'c'}, "abc"},
      {"Backspace deletes before the cursor", "abc", 0, {kEnd, kBackspace, kBackspace}, "a"},
      {"Backspace at the start does nothing", "abc", 0, {kBackspace}, "abc"},
      {"Del deletes under the cursor", "abc", 0, {kRight, kDel}, "ac"},
      {"upper case applies to typed letters only",
       "abc",
       screen::kUpper,
       {kEnd, 'd', '1'},
       "abcD1"},
      {"left-justified drops leading blanks on completion",
       "",
       screen::kLeft,
       {' ', ' ', 'x'},
       "x"},
      {"Esc puts back the mode too: typing overwrites again",
       "abcdef",
       0,
       {kIns, 'X', kEsc, 'Y'},
       "Ybcdef"},
      {"typing stops at the last column",
       "",
       0,
       {'1', '2', '3', '4', '5', '6', '7', '8'},
       "123458"},
  };
  for (const EntryCase& c : cases) {
    E = c.start;
    screen::ScreenDecl d{.row = 2, .col = 2, .rows = 5, .cols = 20, .hue = 0x17, .frame = false};
    d.fields = {{.kind = screen::Kind::kEntry,
                 .row = 2,
                 .col = 3,
                 .width = 6,
                 .var = screen::var(E),
                 .options = c.options}};
    screen::Window w(d);
    standard_alerts();
    for (int k : c.keys) term.push(k);
    term.push(kEnter);
    EXPECT_EQ(screen::accept(), 1) << c.name;
    EXPECT_EQ(E.trimmed(), c.stored) << c.name;
    EXPECT_EQ(term.pending(), 0u) << c.name;
  }
}

// ---------------------------------------------------------------------------
// Dates

std::int32_t day(int y, int m, int d) { return dates::day_number(y, m, d); }

TEST(DateEntry, TypedForms) {
  struct Case {
    const char* typed;
    std::int32_t expected;
  };
  const Case cases[] = {
      {"22/12/26", day(2026, 12, 22)},
      {"221226", day(2026, 12, 22)},
      {"22122026", day(2026, 12, 22)},
      {" 5/06/91", day(1991, 6, 5)},
      {"5-6-91", day(1991, 6, 5)},
      {"5.6.1891", day(1891, 6, 5)},
      {"1 2 3", day(2003, 2, 1)},
      {"1/1/45", day(2045, 1, 1)},
      {"1/1/46", day(1946, 1, 1)},
      {"1/1/00", day(2000, 1, 1)},
      {"31/02/91", 0},
      {"29/02/24", day(2024, 2, 29)},
      {"29/02/23", 0},
      {"  /  /  ", 0},
      {"", 0},
      {"12/26", 0},
      {"1/13/20", 0},
      {"0/1/20", 0},
      {"123/1/20", 0},
      {"1/1/123", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(screen::detail::parse_date(c.typed, 2045), c.expected)
        << "typed \"" << c.typed << "\"";
}

Long D;
const screen::ScreenDecl kDateForm{
    .row = 1,
    .col = 1,
    .rows = 6,
    .cols = 30,
    .hue = 0x17,
    .fields =
        {
            {.kind = screen::Kind::kPass, .row = 5, .col = 20},
            {.kind = screen::Kind::kEntry,
             .row = 3,
             .col = 5,
             .width = 8,
             .var = screen::var(D),
             .options = screen::kRequired | screen::kInsert,
             .picture = screen::Picture::kDate},
            {.kind = screen::Kind::kPass, .row = 3, .col = 20},
        },
};

TEST_F(ScreenTest, DatePictureShowsTheDay) {
  D = day(1991, 6, 5);
  {
    screen::Window w(kDateForm);
    EXPECT_EQ(text(3, 5, 8), " 5/06/91");
  }
  D = 0;
  screen::Window w(kDateForm);
  EXPECT_EQ(text(3, 5, 8), "  /  /  ");
}

TEST_F(ScreenTest, TypedDateIsReadInTheWindowAndShownBack) {
  struct Case {
    std::string typed;
    std::int32_t stored;
    const char* shown;
  };
  const Case cases[] = {
      {"1/1/30", day(2030, 1, 1), " 1/01/30"},
      {"010150", day(1950, 1, 1), " 1/01/50"},
      {"31/02/91", 0, "  /  /  "},
  };
  for (const Case& c : cases) {
    D = day(2026, 12, 22);
    screen::Window w(kDateForm);
    standard_alerts();
    term.type(c.typed);
    term.push(kEnter);
    screen::select(2);
    if (c.stored == 0) {
      // Required: the impossible date is refused; the operator gives up.
      term.push(kCtrlEsc);
      EXPECT_EQ(screen::accept(), 2) << c.typed;
      EXPECT_EQ(screen::keycode(), kCtrlEsc);
      EXPECT_EQ(static_cast<std::int32_t>(D), day(2026, 12, 22)) << c.typed;
      screen::update();
      EXPECT_EQ(static_cast<std::int32_t>(D), 0) << c.typed;
      continue;
    }
    EXPECT_EQ(screen::accept(), 2) << c.typed;
    EXPECT_EQ(static_cast<std::int32_t>(D), c.stored) << c.typed;
    EXPECT_EQ(text(3, 5, 8), c.shown) << c.typed;
  }
}

// A stored date outside the two-digit window (1926 shows as "26", which
// would read back as 2026) keeps its day through Enter, Ctrl-Enter and
// update() while the operator leaves its text alone.
TEST_F(ScreenTest, UnchangedDateKeepsItsDay) {
  const std::int32_t old = day(1926, 12, 22);
  struct Walk {
    const char* name;
    std::vector<int> keys;
    bool complete;  // Ctrl-Enter path
  };
  const Walk walks[] = {
      {"Enter", {kEnter}, false},
      {"moving about without typing", {kRight, kEnd, kHome, kEnter}, false},
      {"Ctrl-Enter and the completion pass", {kCtrlEnter}, true},
  };
  for (const Walk& wk : walks) {
    D = old;
    screen::Window w(kDateForm);
    standard_alerts();
    for (int k : wk.keys) term.push(k);
    screen::select(2);
    screen::accept();
    if (wk.complete) {
      screen::update();
      EXPECT_EQ(static_cast<std::int32_t>(D), old) << wk.name;
      screen::select(screen::field());
      screen::select();
      EXPECT_EQ(screen::accept(), 2);
      EXPECT_EQ(screen::accept(), 3);
    }
    EXPECT_EQ(static_cast<std::int32_t>(D), old) << wk.name;
    screen::update();
    EXPECT_EQ(static_cast<std::int32_t>(D), old) << wk.name;
  }
  // Retyping the same text leaves the text, and so the day, as it was; a
  // different text is read afresh (here with its four-digit year).
  const struct {
    const char* typed;
    std::int32_t stored;
  } retyped[] = {{"22/12/26", old}, {"22122026", day(2026, 12, 22)}, {"1/1/26", day(2026, 1, 1)}};
  for (const auto& t : retyped) {
    D = old;
    screen::Window w(kDateForm);
    standard_alerts();
    term.type(t.typed);
    term.push(kEnter);
    screen::select(2);
    screen::accept();
    EXPECT_EQ(static_cast<std::int32_t>(D), t.stored) << t.typed;
  }
}

// After Esc has put a date back, the next key typed replaces it whole, as
// on entering the field; and a date never takes more characters than its
// picture holds (the key that would push one off the end beeps).
TEST_F(ScreenTest, DateIsTypedOverWholeAfterEscAndNeverOverflows) {
  struct Case {
    const char* name;
    std::vector<int> keys;  // Enter is added
    std::int32_t stored;
    int beeps;
  };
  auto typed = [](std::string_view text, std::vector<int> after = {}) {
    std::vector<int> k(text.begin(), text.end());
    k.insert(k.end(), after.begin(), after.end());
    return k;
  };
  auto then = [](std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const Case cases[] = {
      {"a key, Esc, a new date", then(typed("3", {kEsc}), typed("151126")), day(2026, 11, 15), 0},
      {"a refused date, Esc, a new date", then(typed("31/02/26", {kEnter, kEsc}), typed("201226")),
       day(2026, 12, 20), 1},
      {"a ninth digit", typed("221220261"), day(2026, 12, 22), 1},
      {"a digit before a full date", then(typed("22/12/26", {kHome}), typed("1")),
       day(2026, 12, 22), 1},
  };
  for (const Case& c : cases) {
    D = day(2026, 12, 22);
    screen::Window w(kDateForm);
    standard_alerts();
    const int beeps = term.beeps();
    for (int k : c.keys) term.push(k);
    term.push(kEnter);
    screen::select(2);
    EXPECT_EQ(screen::accept(), 2) << c.name;
    EXPECT_EQ(static_cast<std::int32_t>(D), c.stored) << c.name;
    EXPECT_EQ(term.beeps() - beeps, c.beeps) << c.name;
    EXPECT_EQ(term.pending(), 0u) << c.name;
  }
}

TEST_F(ScreenTest, DateFieldRefusesLetters) {
  D = 0;
  screen::Window w(kDateForm);
  standard_alerts();
  term.type("1x/1/30");
  term.push(kEnter);
  screen::select(2);
  screen::accept();
  EXPECT_EQ(term.beeps(), 1);
  EXPECT_EQ(static_cast<std::int32_t>(D), day(2030, 1, 1));
}

// ---------------------------------------------------------------------------
// Menu and option

Str<32> M;
const screen::ScreenDecl kMenu{
    .row = 2,
    .col = 10,
    .rows = 10,
    .cols = 40,
    .hue = 0x17,
    .paints = {{3, 4, 4, 20, 0x70}},
    .fields =
        {
            {.kind = screen::Kind::kPass, .row = 1, .col = 30},
            {.kind = screen::Kind::kMenu,
             .var = screen::var(M),
             .choices = {{3, 5, "Alpha"}, {4, 5, "Beta"}, {5, 5, "Bravo"}, {6, 5, "Charlie"}}},
        },
};

TEST_F(ScreenTest, MenuChoices) {
  struct Case {
    const char* name;
    const char* value;
    std::vector<int> keys;  // Enter added
    int choice;
  };
  const std::vector<Case> cases = {
      {"starts on the first choice when the value matches none", "", {}, 1},
      {"starts on the choice equal to the value", "Bravo", {}, 3},
      {"Down and Tab move on", "", {kDown, kTab}, 3},
      {"Up from the first wraps to the last", "", {kUp}, 4},
      {"End and Home", "", {kEnd, kHome, kRight}, 2},
      {"a typed letter, as upper case, goes to the next choice with it", "", {'b', 'b', 'b'}, 2},
      {"a letter no choice begins with beeps", "", {'z'}, 1},
  };
  for (const Case& c : cases) {
    M = c.value;
    screen::Window w(kMenu);
    standard_alerts();
    screen::select(2);
    for (int k : c.keys) term.push(k);
    term.push(kEnter);
    EXPECT_EQ(screen::accept(), 2) << c.name;
    EXPECT_EQ(screen::choice(), c.choice) << c.name;
    const char* names[] = {"Alpha", "Beta", "Bravo", "Charlie"};
    EXPECT_EQ(M.trimmed(), names[c.choice - 1]) << c.name;
  }
}

TEST_F(ScreenTest, MenuHighlightSwapsTheCellHueAndEscGoesBack) {
  M = "";
  screen::Window w(kMenu);
  standard_alerts();
  term.push({kDown, kEsc});
  screen::select(2);
  EXPECT_EQ(screen::accept(), 1);
  EXPECT_EQ(screen::keycode(), kEsc);
  EXPECT_EQ(term.hue(5, 14), 0x07);  // "Beta" highlighted when Esc was read
  EXPECT_EQ(term.hue(4, 14), 0x70);
  EXPECT_EQ(hue(5, 14), 0x70);  // highlight gone after the field
  EXPECT_EQ(M.trimmed(), "");
}

// The highlight is marked on its cells as the selection, and the terminal's
// cursor stands on it while hidden (a screen reader reads from there); once
// the field has ended nothing is marked.
TEST_F(ScreenTest, MenuHighlightIsTheSelectionAndTheCursorFollowsIt) {
  M = "";
  screen::Window w(kMenu);
  standard_alerts();
  term.record_frames(true);
  term.push({kDown, kDown, kUp, kEsc});
  screen::select(2);
  screen::accept();
  struct Case {
    int row, width;  // of the highlighted choice, from column 14
  } cases[] = {{4, 5}, {5, 4}, {6, 5}, {5, 4}};
  ASSERT_EQ(term.frames().size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const term::Frame& f = term.frames()[i];
    const Case& c = cases[i];
    EXPECT_EQ(f.cursor_row, 0) << i;
    EXPECT_EQ(f.focus_row, c.row) << i;
    EXPECT_EQ(f.focus_col, 14) << i;
    for (int col = 13; col <= 14 + c.width; ++col)
      EXPECT_EQ(f.cells[c.row - 1][col - 1].selected, col >= 14 && col < 14 + c.width)
          << "key " << i << ", column " << col;
  }
  for (const auto& row : screen::frame().cells)
    for (const term::Cell& cell : row) EXPECT_FALSE(cell.selected);
}

TEST_F(ScreenTest, MenuCtrlEnterTakesTheHighlight) {
  M = "";
  screen::Window w(kMenu);
  standard_alerts();
  term.push({kDown, kDown, kCtrlEnter});
  screen::select(2);
  EXPECT_EQ(screen::accept(), 2);
  EXPECT_EQ(screen::keycode(), kCtrlEnter);
  screen::update();
  screen::select(screen::field());
  screen::select();
  EXPECT_EQ(screen::accept(), 2);
  EXPECT_EQ(screen::keycode(), 0);
  EXPECT_EQ(screen::choice(), 3);
  EXPECT_EQ(M.trimmed(), "Bravo");
}

Str<1> P, N;
const screen::ScreenDecl kOptions{
    .row = 1,
    .col = 1,
    .rows = 5,
    .cols = 40,
    .hue = 0x17,
    .fields =
        {
            {.kind = screen::Kind::kPass, .row = 1, .col = 30},
            {.kind = screen::Kind::kOption,
             .row = 2,
             .col = 5,
             .width = 1,
             .var = screen::var(P),
             .choices = {{2, 8, "Y"}, {2, 10, "N"}}},
            {.kind = screen::Kind::kOption,
             .row = 3,
             .col = 5,
             .width = 1,
             .var = screen::var(N),
             .choices = {{3, 8, "Y"}, {3, 10, "N"}}},
            {.kind = screen::Kind::kPass, .row = 4, .col = 30},
        },
};

TEST_F(ScreenTest, OptionFields) {
  P = "N";
  N = " ";
  screen::Window w(kOptions);
  EXPECT_EQ(text(2, 5, 1), "N");
  standard_alerts();
  screen::select(2);
  term.push({kRight, 'y', 'n', kLeft, kEnter});  // N Y Y N Y
  EXPECT_EQ(screen::accept(), 2);
  EXPECT_EQ(P.view(), "Y");
  EXPECT_EQ(text(2, 5, 1), "Y");
  // Taking the screen leaves a field the operator has not been in as it
  // was; a completion pass takes the first choice for a value that is
  // neither.
  screen::update();
  EXPECT_EQ(N.view(), " ");
  screen::select();
  EXPECT_EQ(screen::accept(), 3);
  EXPECT_EQ(N.view(), "Y");
  EXPECT_EQ(text(3, 5, 1), "Y");
}

// ---------------------------------------------------------------------------
// Point field

int bar_index = 1;
const screen::ScreenDecl kList{
    .row = 1,
    .col = 16,
    .rows = 12,
    .cols = 50,
    .hue = 0x17,
    .fields =
        {
            {.kind = screen::Kind::kPass, .row = 11, .col = 41},
            {.kind = screen::Kind::kPass, .row = 11, .col = 41},
            {.kind = screen::Kind::kPoint,
             .row = 2,
             .col = 3,
             .width = 20,
             .hue = 0x71,
             .rows = 8,
             .index = &bar_index,
             .esc_target = 2},
        },
};

void fill_rows(int n) {
  for (int k = 1; k <= n; ++k) screen::show(1 + k, 20, "row " + std::to_string(k), 0x1f);
}

TEST_F(ScreenTest, PointBar) {
  struct Case {
    const char* name;
    int filled, start;
    std::vector<int> keys;
    int field, key, index;
  };
  const std::vector<Case> cases = {
      {"Enter ends with the index", 5, 1, {kDown, kDown, kEnter}, 3, kEnter, 3},
      {"Down past the last filled row ends with the next row", 5, 5, {kDown}, 3, kDown, 6},
      {"Down on the bottom row of a full list ends there", 8, 8, {kDown}, 3, kDown, 8},
      {"Up on the top row ends the field", 5, 1, {kUp}, 3, kUp, 1},
      {"an index on a blank row starts on the first filled row", 5, 7, {kEnter}, 3, kEnter, 1},
      {"End and Home rest on filled rows", 5, 1, {kEnd, kPgDn}, 3, kPgDn, 5},
      {"Home", 5, 4, {kHome, kDel}, 3, kDel, 1},
      {"Tab moves, Shift-Tab on row 1 goes to the Esc target",
       5,
       1,
       {kTab, kShiftTab, kShiftTab},
       2,
       kShiftTab,
       1},
      {"Esc goes to the Esc target", 5, 3, {kEsc}, 2, kEsc, 3},
      {"printable keys end the field", 5, 2, {'a'}, 3, 'a', 2},
      {"unknown keys beep", 5, 2, {kF1, kIns}, 3, kIns, 2},
      {"Ctrl-Enter (alerted) keeps the index", 5, 2, {kDown, kCtrlEnter}, 3, kCtrlEnter, 3},
  };
  for (const Case& c : cases) {
    screen::Window w(kList);
    fill_rows(c.filled);
    standard_alerts();
    bar_index = c.start;
    screen::select(3);
    for (int k : c.keys) term.push(k);
    EXPECT_EQ(screen::accept(), c.field) << c.name;
    EXPECT_EQ(screen::keycode(), c.key) << c.name;
    EXPECT_EQ(bar_index, c.index) << c.name;
    EXPECT_EQ(term.pending(), 0u) << c.name;
  }
}

TEST_F(ScreenTest, PointBarShowsOnlyWhileAccepted) {
  screen::Window w(kList);
  fill_rows(3);
  standard_alerts();
  bar_index = 1;
  screen::select(3);
  term.record_frames(true);
  term.push({kDown, kEnter});
  EXPECT_EQ(screen::row(3), 2);
  EXPECT_EQ(screen::col(3), 18);
  screen::accept();
  EXPECT_EQ(screen::row(3), 3);
  EXPECT_EQ(screen::rows(3), 1);
  // As presented at the Enter key: bar on row 2 of the list, hue as given.
  for (int c = 18; c < 38; ++c) EXPECT_EQ(term.hue(3, c), 0x71) << c;
  EXPECT_EQ(term.hue(2, 18), 0x17);
  EXPECT_EQ(term.hue(3, 38), 0x17);
  // At each key the bar's cells are the selection and the terminal's cursor
  // (hidden) stands at the bar's first column, for a screen reader.
  ASSERT_EQ(term.frames().size(), 2u);
  for (int i = 0; i < 2; ++i) {
    const term::Frame& f = term.frames()[static_cast<std::size_t>(i)];
    int row = 2 + i;
    EXPECT_EQ(f.cursor_row, 0) << i;
    EXPECT_EQ(f.focus_row, row) << i;
    EXPECT_EQ(f.focus_col, 18) << i;
    EXPECT_TRUE(f.cells[row - 1][17].selected && f.cells[row - 1][36].selected) << i;
    EXPECT_FALSE(f.cells[row - 1][37].selected || f.cells[row - 1][16].selected) << i;
    EXPECT_FALSE(f.cells[row == 2 ? 2 : 1][17].selected) << i;
  }
  // After the field the hues under the bar are back, nothing selected.
  EXPECT_EQ(hue(3, 18), 0x17);
  EXPECT_EQ(hue(3, 20), 0x1f);
  EXPECT_FALSE(screen::frame().cells[2][17].selected);
}

TEST_F(ScreenTest, EmptyPointFieldIsPassed) {
  screen::Window w(kList);
  standard_alerts();
  EXPECT_EQ(screen::accept(), 1);
  EXPECT_EQ(screen::accept(), 2);
  EXPECT_EQ(screen::accept(), 3);  // passed at once as the last field
  EXPECT_EQ(term.pending(), 0u);
  EXPECT_FALSE(term.ran_out());
  EXPECT_EQ(screen::selected(), 3);
}

// ---------------------------------------------------------------------------
// Text box

char memo[1014];
const screen::ScreenDecl kMemo{
    .row = 1,
    .col = 1,
    .rows = 25,
    .cols = 80,
    .hue = 0x17,
    .fields =
        {
            {.kind = screen::Kind::kPass, .row = 22, .col = 58},
            {.kind = screen::Kind::kTextBox,
             .row = 12,
             .col = 2,
             .width = 78,
             .var = screen::var(memo, 1014),
             .rows = 10,
             .lines = 13},
            {.kind = screen::Kind::kPass, .row = 12, .col = 80},
        },
};

std::string memo_line(int k) { return std::string(memo + 78 * (k - 1), 78); }
std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

TEST_F(ScreenTest, TextBoxShowsTenOfThirteenLinesAndScrolls) {
  for (int i = 0; i < 1014; ++i) memo[i] = static_cast<char>('A' + (i / 78));
  screen::Window w(kMemo);
  EXPECT_EQ(text(12, 2, 78), std::string(78, 'A'));
  EXPECT_EQ(text(21, 2, 78), std::string(78, 'J'));
  standard_alerts();
  screen::select(2);
  // Down to line 13: the box scrolls so that lines 4-13 show; the last
  // character (1014) is reached and can be changed.
  for (int k = 0; k < 12; ++k) term.push(kDown);
  term.push({kEnd, kBackspace, 'z', kTab});
  EXPECT_EQ(screen::accept(), 2);
  EXPECT_EQ(text(12, 2, 78), std::string(78, 'D'));
  EXPECT_EQ(text(21, 2, 1), "M");
  EXPECT_EQ(memo[1013], 'z');
  EXPECT_EQ(memo[780], 'K');
}

// Like every field being edited, the box shows its hue swapped over all its
// visible rows, and its own hue again once left.
TEST_F(ScreenTest, TextBoxShowsItsHueSwappedWhileEdited) {
  std::memset(memo, ' ', sizeof memo);
  screen::Window w(kMemo);
  standard_alerts();
  screen::select(2);
  term.push({'a', kTab});
  EXPECT_EQ(screen::accept(), 2);
  for (int r = 12; r <= 21; ++r) {
    SCOPED_TRACE(r);
    // As presented at the Tab key.
    for (int c = 2; c <= 79; ++c) EXPECT_EQ(term.hue(r, c), 0xf1) << c;
    EXPECT_EQ(term.hue(r, 1), 0x17);
    EXPECT_EQ(term.hue(r, 80), 0x17);
    for (int c = 2; c <= 79; ++c) EXPECT_EQ(hue(r, c), 0x1f) << c;
  }
  EXPECT_EQ(term.hue(11, 2), 0x17);
  EXPECT_EQ(term.hue(22, 2), 0x17);
}

TEST_F(ScreenTest, TextBoxWrapsWords) {
  std::memset(memo, ' ', sizeof memo);
  screen::Window w(kMemo);
  standard_alerts();
  screen::select(2);
  std::string first(70, 'a');
  term.type(first + " hello world");  // "world" crosses column 78
  term.push(kTab);
  EXPECT_EQ(screen::accept(), 2);
  EXPECT_EQ(trimmed(memo_line(1)), first + " hello");
  EXPECT_EQ(trimmed(memo_line(2)), "world");
  // Typing at the start of a full line pushes its last word down.
  screen::select(2);
  term.push({kHome});
  term.type("new ");
  term.push(kTab);
  screen::accept();
  EXPECT_EQ(trimmed(memo_line(1)), "new " + first);
  EXPECT_EQ(trimmed(memo_line(2)), "hello world");
}

TEST_F(ScreenTest, TextBoxRefusesToOverflowTheLastLine) {
  std::memset(memo, 'x', sizeof memo);
  screen::Window w(kMemo);
  standard_alerts();
  screen::select(2);
  term.push({'y', kTab});
  screen::accept();
  EXPECT_EQ(term.beeps(), 1);
  EXPECT_EQ(std::string(memo, 1014), std::string(1014, 'x'));
}

TEST_F(ScreenTest, TextBoxKeys) {
  std::memset(memo, ' ', sizeof memo);
  screen::Window w(kMemo);
  standard_alerts();
  screen::select(2);
  // Enter moves to the next line; Esc on a changed box restores it; Esc
  // then on the unchanged box goes back; Shift-Tab leaves backwards.
  term.type("one");
  term.push(kEnter);
  term.type("two");
  term.push(kTab);
  EXPECT_EQ(screen::accept(), 2);
  EXPECT_EQ(trimmed(memo_line(1)), "one");
  EXPECT_EQ(trimmed(memo_line(2)), "two");
  term.type("zzz");
  term.push({kEsc, kEsc});
  screen::select(2);
  EXPECT_EQ(screen::accept(), 1);
  EXPECT_EQ(screen::keycode(), kEsc);
  EXPECT_EQ(trimmed(memo_line(1)), "one");
  // Backspace at a line start joins it to the line above.
  term.push({kDown, kBackspace, kTab});
  screen::select(2);
  screen::accept();
  EXPECT_EQ(trimmed(memo_line(1)), "onetwo");
  // Esc puts the box back as it was entered, insert mode included.
  term.push(kIns);
  term.type("X");
  term.push(kEsc);
  term.type("Y");
  term.push(kTab);
  screen::select(2);
  screen::accept();
  EXPECT_EQ(trimmed(memo_line(1)), "Yonetwo");
  // Enter on the last line leaves forwards.
  term.push(keys::kCtrlPgDn);
  for (int k = 0; k < 13; ++k) term.push(kEnter);
  screen::select(2);
  EXPECT_EQ(screen::accept(), 2);
  EXPECT_EQ(screen::keycode(), kEnter);
}

}  // namespace
}  // namespace screen_test

namespace screen_test {
namespace {

// Random typing, deleting and moving about in a full-size box: no key makes
// up a character, none but a refused key (it beeps) or a deleting key loses
// one, and nothing is written outside the text.
TEST_F(ScreenTest, TextBoxRandomTypingKeepsEveryCharacter) {
  std::uint32_t seed = 12345;
  auto next = [&seed](std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  // Up on the first line would leave the box; Ins would overwrite.
  const int moves[] = {kLeft, kRight, kDown,  kHome,     kEnd,
                       kPgUp, kPgDn,  kEnter, kCtrlPgUp, kCtrlPgDn};
  auto nonblank = [] {
    int n = 0;
    for (char ch : memo) n += ch != ' ';
    return n;
  };
  for (int round = 0; round < 40; ++round) {
    std::memset(memo, ' ', sizeof memo);
    for (int i = 0; i < 300; ++i) memo[next(1014)] = 'o';
    const int before = nonblank();
    screen::Window w(kMemo);
    standard_alerts();
    screen::select(2);
    int typed = 0, deletes = 0;
    const int beeps = term.beeps();
    for (int k = 0; k < 600; ++k) {
      std::uint32_t r = next(10);
      if (r < 6) {
        term.push('a' + static_cast<int>(next(3)));
        ++typed;
      } else if (r < 8) {
        term.push(' ');
      } else if (r < 9) {
        term.push(next(2) != 0 ? kBackspace : kDel);
        ++deletes;
      } else {
        int m = moves[next(std::size(moves))];
        // Enter and Down on the last line would leave the box.
        term.push(m == kEnter || m == kDown ? kRight : m);
      }
    }
    term.push(kCtrlEsc);
    EXPECT_EQ(screen::accept(), 2);
    screen::update();
    const int refused = term.beeps() - beeps;
    EXPECT_LE(nonblank(), before + typed) << "round " << round;
    EXPECT_GE(nonblank(), before + typed - refused - deletes) << "round " << round;
  }
}

}  // namespace
}  // namespace screen_test

namespace screen_test {
namespace {

// A key refused with a beep changes nothing: every field kind ends as it
// would have without it (the same value stored, one beep more), however
// the keys around it run. F1 beeps here: these windows have no help topic.
TEST_F(ScreenTest, RefusedKeyLeavesEveryFieldKindAsItWas) {
  enum class On { kEntry, kDate, kBlankDate, kMenuField, kTextBox };
  struct Case {
    const char* name;
    On on;
    std::vector<int> before, refused, after;  // the field ends with its own key
  };
  auto typed = [](std::string_view text, std::vector<int> then = {}) {
    std::vector<int> k(text.begin(), text.end());
    k.insert(k.end(), then.begin(), then.end());
    return k;
  };
  const std::string full = std::string(70, 'a') + " hellowo";  // 78: the line is full
  const Case cases[] = {
      {"F1 before a new date: the first digit still replaces it",
       On::kDate,
       {},
       {kF1},
       typed("011126")},
      {"an unknown key before a new date", On::kDate, {}, {kUnknown}, typed("011126")},
      {"F1 between the digits of a date", On::kDate, typed("01"), {kF1}, typed("1126")},
      {"Enter refused on a blank required date, then a date",
       On::kBlankDate,
       {},
       {kEnter},
       typed("011126")},
      {"F1 in an entry", On::kEntry, typed("X"), {kF1, kShiftF1}, typed("Y")},
      {"F1 on a menu", On::kMenuField, {kDown}, {kF1, kUnknown}, {kDown}},
      {"F1 past a full line of a text box: typing on continues the word",
       On::kTextBox,
       typed(full),
       {kF1},
       typed("r")},
  };
  // The value the field stores after the keys, and the beeps they cost.
  auto run = [&](On on, const std::vector<int>& keys, int& beeps) {
    const int start = term.beeps();
    std::string value;
    auto feed = [&](int last) {
      for (int k : keys) term.push(k);
      term.push(last);
    };
    switch (on) {
      case On::kEntry: {
        E = "abcdef";
        screen::ScreenDecl d{
            .row = 2, .col = 2, .rows = 5, .cols = 20, .hue = 0x17, .frame = false};
        d.fields = {
            {.kind = screen::Kind::kEntry, .row = 2, .col = 3, .width = 6, .var = screen::var(E)}};
        screen::Window w(d);
        standard_alerts();
        feed(kEnter);
        screen::accept();
        value = E.trimmed();
        break;
      }
      case On::kDate:
      case On::kBlankDate: {
        D = on == On::kDate ? day(2026, 12, 22) : 0;
        screen::Window w(kDateForm);
        standard_alerts();
        feed(kEnter);  // a date still refused ends at the script's end (Ctrl-Esc)
        screen::select(2);
        screen::accept();
        value = std::to_string(static_cast<std::int32_t>(D));
        break;
      }
      case On::kMenuField: {
        M = "";
        screen::Window w(kMenu);
        standard_alerts();
        feed(kEnter);
        screen::select(2);
        screen::accept();
        value = M.trimmed();
        break;
      }
      case On::kTextBox: {
        std::memset(memo, ' ', sizeof memo);
        screen::Window w(kMemo);
        standard_alerts();
        feed(kTab);
        screen::select(2);
        screen::accept();
        value = std::string(memo, sizeof memo);
        break;
      }
    }
    beeps = term.beeps() - start;
    return value;
  };
  for (const Case& c : cases) {
    std::vector<int> with = c.before;
    with.insert(with.end(), c.refused.begin(), c.refused.end());
    with.insert(with.end(), c.after.begin(), c.after.end());
    std::vector<int> without = c.before;
    without.insert(without.end(), c.after.begin(), c.after.end());
    int beeps_with = 0, beeps_without = 0;
    const std::string expected = run(c.on, without, beeps_without);
    EXPECT_EQ(run(c.on, with, beeps_with), expected) << c.name;
    EXPECT_EQ(beeps_with - beeps_without, static_cast<int>(c.refused.size())) << c.name;
  }
}

}  // namespace
}  // namespace screen_test
