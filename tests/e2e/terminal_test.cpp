// The whole program in tmux against its terminal: one that shrinks, one that
// cannot show the screen, bytes that are not text, characters outside code
// page 437, a terminal without colour and one read by a screen reader (the
// cursor on the selection, the window title).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/program.h"

namespace {

namespace fs = std::filesystem;

using e2e::alternate_screen_off;
using e2e::DataDir;
using e2e::many_agencies;
using e2e::open_agencies;
using e2e::open_agency_form;
using e2e::slurp;
using e2e::sql;

// A terminal made smaller mid-form shows only the request to enlarge it,
// and keys typed at it then are refused: Enter cannot write a record blind.
TEST(Terminal, KeysAreRefusedWhileTheTerminalIsTooSmall) {
  DataDir s("small");
  s.add_help();
  e2e::Tmux t(e2e::program("--data-dir " + s.dir()));
  open_agency_form(t);
  if (HasFatalFailure()) return;
  t.type("QQ");
  t.keys({"Enter"});
  t.type("Kept");
  ASSERT_TRUE(t.wait_for("Kept")) << t.dump();
  ASSERT_TRUE(t.resize(70, 20));
  ASSERT_TRUE(t.wait_for("80 columns by 25 rows")) << t.dump();
  t.type("ZZ");
  t.keys({"Enter", "Enter", "C-j", "C-x", "C-q"});
  ASSERT_TRUE(t.resize(80, 25));
  ASSERT_TRUE(t.wait_for("Harrowdale : Update Agency General Details")) << t.dump();
  EXPECT_NE(t.row(5).find("QQ"), std::string::npos) << t.dump();
  EXPECT_NE(t.row(5).find("Kept "), std::string::npos) << t.dump();
  EXPECT_EQ(t.dump().find("ZZ"), std::string::npos) << t.dump();
  // The form goes on as before.
  t.keys({"Enter", "Enter"});
  ASSERT_TRUE(t.wait_for("QQ    Kept")) << t.dump();
}

// Typed and pasted text: a sequence the screen does not know is dropped
// whole (never Esc plus letters), and characters without a code page 437
// form are refused while the rest are stored as their code page 437 bytes.
// Control bytes already in the data show as their glyphs, never as controls.
TEST(Terminal, UnknownSequencesForeignCharactersAndControlBytes) {
  DataDir s("text");
  SKIP_UNLESS_THE_FILES_ARE_IN(s);
  s.add_help();
  {
    e2e::Tmux t(e2e::program("--data-dir " + s.dir()));
    open_agency_form(t);
    if (HasFatalFailure()) return;
    t.bytes("\x1b[99;99~");
    t.bytes("\x1bOZ");
    t.type("ab");
    t.keys({"Enter"});
    t.type("Caf\xc3\xa9 \xe4\xb8\xad\xe2\x82\xac \xc3\xb1x");  // Café 中€ ñx
    t.keys({"Enter", "Enter"});
    ASSERT_TRUE(t.wait_for("Harrowdale : Table of Agencies")) << t.dump();
    EXPECT_TRUE(t.wait_for("AB    Café  ñx")) << t.dump();
    EXPECT_EQ(t.dump().find("99"), std::string::npos) << t.dump();
    t.keys({"Escape"});
    ASSERT_TRUE(t.wait_for("Harrowdale : Main Menu"));
    t.keys({"Escape"});
    ASSERT_TRUE(t.wait_exit());
  }
  std::string stored;
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(s.path("AGENCY.DAT").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT data FROM records", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    stored.assign(static_cast<const char*>(sqlite3_column_blob(st, 0)),
                  static_cast<std::size_t>(sqlite3_column_bytes(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close(db);
  }
  EXPECT_EQ(stored.substr(0, 11), "AB Caf\x82  \xa4x");
  // Now the control bytes 0x01-0x1F as the agency's name.
  std::string name;
  for (int b = 1; b < 32; ++b) name += static_cast<char>(b);
  std::string hex;
  for (unsigned char ch : stored.substr(0, 3) + name + std::string(93 - 3 - name.size(), ' ')) {
    char h[3];
    std::snprintf(h, sizeof h, "%02X", ch);
    hex += h;
  }
  sql(s.path("AGENCY.DAT"), "UPDATE records SET data = X'" + hex + "';");
  e2e::Tmux t(e2e::program("--data-dir " + s.dir()));
  open_agencies(t);
  ASSERT_TRUE(t.wait_for("Harrowdale : Table of Agencies")) << t.dump();
  EXPECT_TRUE(t.wait_for("AB    ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼")) << t.dump();
  for (const auto& r : t.screen_with_colours())
    for (char ch : r) EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 && ch != '\x1b') << r;
  t.keys({"Escape"});
  ASSERT_TRUE(t.wait_for("Harrowdale : Main Menu"));
  t.keys({"Escape"});
  ASSERT_TRUE(t.wait_exit());
}

// A terminal that cannot place the cursor is refused before anything is
// opened: the program never acts on keys it cannot show the answer to.
TEST(Terminal, ATerminalThatCannotPlaceTheCursorIsRefused) {
  DataDir s("dumb"), out("dumb-stderr");
  for (const char* type : {"dumb", "unknown"}) {
    e2e::Launch l = e2e::program("--data-dir " + s.dir() + " 2>" + out.path("stderr"));
    l.env.emplace_back("TERM", type);
    e2e::Tmux t(l);
    ASSERT_TRUE(t.wait_exit()) << type;
    EXPECT_EQ(t.exit_status(), 1) << type;
    EXPECT_EQ(slurp(out.path("stderr")),
              std::string("tarven: this terminal (TERM=") + type +
                  ") cannot show the screen; use a terminal such as xterm\n");
    EXPECT_TRUE(fs::is_empty(s.dir())) << type << ": a file was made";
  }
}

// The common 80x24 terminal shows only the request for 80x25; Esc or Ctrl-C
// there end the program and give the terminal back.
TEST(Terminal, ATerminalTooSmallCanBeLeft) {
  DataDir s("leave");
  s.add_help();
  for (const char* key : {"Escape", "C-c"}) {
    e2e::Launch l = e2e::program("--data-dir " + s.dir());
    l.rows = 24;
    e2e::Tmux t(l);
    ASSERT_TRUE(t.wait_for("80 columns by 25 rows")) << t.dump();
    t.keys({key});
    ASSERT_TRUE(t.wait_exit()) << key;
    EXPECT_EQ(t.exit_status(), 1) << key;
    EXPECT_TRUE(alternate_screen_off(t)) << key;
  }
}

// A typed character with no code page 437 form is refused as a field
// refuses any key: a bell, and the cursor stays where typing goes.
TEST(Terminal, ACharacterOutsideTheCodePageBeepsAndTheCursorStays) {
  DataDir s("accents");
  s.add_help();
  e2e::Tmux t(e2e::program("--data-dir " + s.dir()));
  open_agency_form(t);
  if (HasFatalFailure()) return;
  t.type("AB");
  ASSERT_TRUE(t.wait_for("AB")) << t.dump();
  std::string at = t.query("#{cursor_x},#{cursor_y}");
  std::string bells = t.dir() + "/bells";
  ASSERT_TRUE(t.tmux({"set-hook", "-g", "alert-bell", "run-shell 'echo >> " + bells + "'"}));
  auto rung = [&] {
    std::string lines = slurp(bells);
    return static_cast<int>(std::count(lines.begin(), lines.end(), '\n'));
  };
  int n = 0;
  for (const char* foreign : {"\xc3\x8e", "\xc5\x91", "\xe2\x82\xac"}) {  // Î ő €
    t.type(foreign);
    ++n;
    EXPECT_TRUE(t.wait_until([&](const std::vector<std::string>&) { return rung() >= n; }, 3000))
        << "no bell for " << foreign;
    EXPECT_EQ(t.query("#{cursor_x},#{cursor_y}"), at) << foreign;
  }
  t.type("C");
  EXPECT_TRUE(t.wait_for("ABC")) << t.dump();
}

// On an 8-colour terminal with no alternate screen (the Linux console), PC
// black is black, not the terminal's own background, and the screen is
// cleared when the program ends, so the menu does not stay under the prompt.
TEST(Terminal, EightColoursBlackIsBlackAndTheScreenIsClearedOnExit) {
  DataDir s("linux");
  s.add_help();
  e2e::Launch l = e2e::program("--data-dir " + s.dir());
  l.env.emplace_back("TERM", "linux");
  e2e::Tmux t(l);
  ASSERT_TRUE(t.wait_for("Harrowdale : Main Menu")) << t.dump();
  // Row 2 left of the menu's frame is outside every window: black.
  std::string row2 = t.screen_with_colours()[1];
  EXPECT_NE(row2.substr(0, row2.find("\u2554")).find("\x1b[40m"), std::string::npos) << row2;
  t.keys({"Escape"});
  ASSERT_TRUE(t.wait_exit());
  EXPECT_EQ(t.exit_status(), 0);
  std::vector<std::string> rows = t.screen();
  for (std::size_t r = 0; r + 2 < rows.size(); ++r) EXPECT_EQ(rows[r], "") << "row " << r + 1;
}

// What a cell looks like in capture-pane -e's output: ANSI colours (-1 for
// the terminal's own), bold, reverse.
struct Look {
  int fg = -1, bg = -1;
  bool bold = false, reverse = false;
};

// The screen as looks, row by row and column by column from 1 (the state
// carries from one row to the next as capture-pane writes it); `coloured`
// tells whether any colour was set at all.
std::vector<std::vector<Look>> looks(e2e::Tmux& t, bool* coloured = nullptr) {
  std::vector<std::vector<Look>> out(1);
  Look now;
  if (coloured) *coloured = false;
  for (const std::string& row : t.screen_with_colours()) {
    std::vector<Look> cells(1);
    for (std::size_t k = 0; k < row.size(); ++k) {
      if (row[k] == '\x1b' && k + 1 < row.size() && row[k + 1] == '[') {
        std::size_t end = row.find('m', k);
        if (end == std::string::npos) break;
        std::vector<int> ps{0};
        for (std::size_t j = k + 2; j < end; ++j)
          if (row[j] == ';')
            ps.push_back(0);
          else
            ps.back() = ps.back() * 10 + (row[j] - '0');
        for (std::size_t j = 0; j < ps.size(); ++j) {
          int v = ps[j];
          if (v == 0) now = Look{};
          if (v == 1) now.bold = true;
          if (v == 7) now.reverse = true;
          if (v == 22) now.bold = false;
          if (v == 27) now.reverse = false;
          if (v == 39) now.fg = -1;
          if (v == 49) now.bg = -1;
          if ((v >= 30 && v <= 37) || (v >= 90 && v <= 97)) now.fg = v % 10 + (v >= 90 ? 8 : 0);
          if ((v >= 40 && v <= 47) || (v >= 100 && v <= 107)) now.bg = v % 10 + (v >= 100 ? 8 : 0);
          bool colour = (v >= 30 && v <= 37) || (v >= 40 && v <= 47) || (v >= 90 && v <= 97) ||
                        (v >= 100 && v <= 107) || v == 38 || v == 48;
          if (colour && coloured) *coloured = true;
          if (v == 38 || v == 48) j += 2;
        }
        k = end;
        continue;
      }
      if ((static_cast<unsigned char>(row[k]) & 0xc0) != 0x80) cells.push_back(now);
    }
    cells.resize(81, now);
    out.push_back(cells);
  }
  return out;
}

// The columns of row r shown reversed, as "from-to" runs ("" none).
std::string reversed(const std::vector<std::vector<Look>>& l, int r) {
  std::string runs;
  for (int c = 1; c <= 80; ++c) {
    if (!l[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)].reverse) continue;
    int from = c;
    while (c < 80 && l[static_cast<std::size_t>(r)][static_cast<std::size_t>(c + 1)].reverse) ++c;
    runs += (runs.empty() ? "" : " ") + std::to_string(from) + "-" + std::to_string(c);
  }
  return runs;
}

// Without colour (NO_COLOR, TARVEN_MONOCHROME=1, --monochrome, or a
// terminal that has none) nothing is coloured; the menu's highlighted choice and a table's bar are
// reversed on their whole width and nothing else is; titles are bold.
TEST(Terminal, WithoutColourTheSelectionIsReversed) {
  DataDir s("mono");
  SKIP_UNLESS_THE_FILES_ARE_IN(s);
  s.add_help();
  s.make_files();
  if (HasFatalFailure()) return;
  many_agencies(s.path("AGENCY.DAT"), 40);
  struct Case {
    const char* env;  // NAME=value, or "" for the option
    const char* option;
  } cases[] = {{"NO_COLOR=1", ""},
               {"TARVEN_MONOCHROME=1", ""},
               {"", "--monochrome "},
               {"TERM=vt100", ""}};  // a terminal without colours, by itself
  for (const Case& c : cases) {
    e2e::Launch l = e2e::program(std::string(c.option) + "--data-dir " + s.dir());
    std::string env = c.env;
    if (!env.empty())
      l.env.emplace_back(env.substr(0, env.find('=')), env.substr(env.find('=') + 1));
    e2e::Tmux t(l);
    std::string how = env + c.option;
    ASSERT_TRUE(t.wait_for("Harrowdale : Main Menu")) << how << t.dump();
    bool coloured = true;
    auto l1 = looks(t, &coloured);
    EXPECT_FALSE(coloured) << how;
    // "List current contacts with Agencies" at row 8 from column 24.
    EXPECT_EQ(reversed(l1, 8), "24-58") << how;
    EXPECT_TRUE(l1[2][35].bold && !l1[2][35].reverse) << how;  // " Agency Logging "
    EXPECT_FALSE(l1[4][20].bold || l1[4][20].reverse) << how;  // the window body
    t.keys({"Down"});
    ASSERT_TRUE(t.wait_until([&](const std::vector<std::string>&) {
      return reversed(looks(t), 10) == "28-55";  // "Log a contact with an Agency"
    })) << how
        << t.dump();
    EXPECT_EQ(reversed(looks(t), 8), "") << how;
    t.keys({"Down", "Enter"});
    ASSERT_TRUE(t.wait_for("Harrowdale : Table of Agencies")) << how << t.dump();
    auto l2 = looks(t, &coloured);
    EXPECT_FALSE(coloured) << how;
    EXPECT_EQ(reversed(l2, 6), "18-60") << how;
    for (int r = 7; r <= 20; ++r) EXPECT_EQ(reversed(l2, r), "") << how << " row " << r;
    // The field being edited: the agency's code on its form.
    t.keys({"Enter"});
    ASSERT_TRUE(t.wait_for("Harrowdale : Update Agency General Details")) << how << t.dump();
    EXPECT_TRUE(t.wait_until([&](const std::vector<std::string>&) {
      return reversed(looks(t), 5) == "20-22";
    })) << how
        << ": " << reversed(looks(t), 5);
    t.keys({"C-x"});
    ASSERT_TRUE(t.wait_for("Harrowdale : Table of Agencies")) << how << t.dump();
    t.keys({"Escape"});
    ASSERT_TRUE(t.wait_for("Harrowdale : Main Menu")) << how;
    t.keys({"Escape"});
    ASSERT_TRUE(t.wait_exit()) << how;
  }
}

// The terminal's cursor stands on the selection, hidden, at every step: the
// highlighted menu choice, the bar's first column in a table, and where
// typing goes on a form (shown there).
TEST(Terminal, TheCursorFollowsTheSelection) {
  DataDir s("cursor");
  SKIP_UNLESS_THE_FILES_ARE_IN(s);
  s.add_help();
  s.make_files();
  if (HasFatalFailure()) return;
  many_agencies(s.path("AGENCY.DAT"), 40);
  e2e::Tmux t(e2e::program("--data-dir " + s.dir()));
  ASSERT_TRUE(t.wait_for("Harrowdale : Main Menu")) << t.dump();
  auto cursor_at = [&](int row, int col, const char* shown) {
    std::string want = std::to_string(col - 1) + "," + std::to_string(row - 1) + "," + shown;
    return t.wait_until([&](const std::vector<std::string>&) {
      return t.query("#{cursor_x},#{cursor_y},#{cursor_flag}") == want;
    });
  };
  EXPECT_TRUE(cursor_at(8, 24, "0")) << t.query("#{cursor_x},#{cursor_y}");
  struct Step {
    const char* key;
    int row, col;  // of the highlighted choice
  } menu[] = {{"Down", 10, 28}, {"Down", 11, 24}, {"Up", 10, 28}, {"Down", 11, 24}};
  for (const Step& m : menu) {
    t.keys({m.key});
    EXPECT_TRUE(cursor_at(m.row, m.col, "0")) << m.key << " to row " << m.row;
  }
  t.keys({"Enter"});
  ASSERT_TRUE(t.wait_for("Harrowdale : Table of Agencies")) << t.dump();
  // The bar's row: the one whose first column has the bar's light grey.
  auto bar_row = [&] {
    auto l = looks(t);
    for (int r = 6; r <= 21; ++r)
      if (l[static_cast<std::size_t>(r)][18].bg == 7) return r;
    return 0;
  };
  struct Key {
    const char* key;
    const char* first;  // the first row of the list afterwards
  } keys[] = {{"Down", "000"}, {"NPage", "010"}, {"C-PPage", "000"}};
  EXPECT_TRUE(cursor_at(6, 18, "0"));
  for (const Key& k : keys) {
    t.keys({k.key});
    ASSERT_TRUE(t.wait_until([&](const std::vector<std::string>& rows) {
      return rows[5].find(std::string(k.first) + "   Agency") != std::string::npos;
    })) << k.key
        << t.dump();
    int r = bar_row();
    ASSERT_NE(r, 0) << k.key << t.dump();
    EXPECT_TRUE(cursor_at(r, 18, "0"))
        << k.key << ": bar on row " << r << ", cursor at " << t.query("#{cursor_x},#{cursor_y}");
  }
  t.keys({"Enter"});
  ASSERT_TRUE(t.wait_for("Harrowdale : Update Agency General Details")) << t.dump();
  EXPECT_TRUE(cursor_at(5, 20, "1"));
  t.keys({"Right"});
  EXPECT_TRUE(cursor_at(5, 21, "1"));
}

// The window title names the screen shown, in the terminal's title
// sequence, and the title from before comes back at the end: read from the
// bytes the program wrote.
TEST(Terminal, TheWindowTitleNamesTheScreenAndComesBack) {
  DataDir s("title"), out("title-bytes");
  s.add_help();
  e2e::Tmux t(e2e::program("--data-dir " + s.dir()));
  ASSERT_TRUE(t.wait_for("Harrowdale : Main Menu")) << t.dump();
  EXPECT_EQ(t.query("#{pane_title}"), "Harrowdale \u2014 Main Menu");
  std::string bytes = out.path("bytes");
  ASSERT_TRUE(t.tmux({"pipe-pane", "-t", "e2e", "-o", "cat >> " + bytes}));
  t.keys({"Down", "Down", "Enter"});
  ASSERT_TRUE(t.wait_for("Record will be Added")) << t.dump();
  t.keys({"C-x"});
  ASSERT_TRUE(t.wait_for("Harrowdale : Main Menu")) << t.dump();
  t.keys({"Escape"});
  ASSERT_TRUE(t.wait_exit());
  std::string written = slurp(bytes);
  std::size_t form = written.find("\x1b]0;Harrowdale \u2014 Update Agency General Details\a");
  std::size_t menu = written.find("\x1b]0;Harrowdale \u2014 Main Menu\a");
  std::size_t restored = written.rfind("\x1b[23;0t");
  EXPECT_NE(form, std::string::npos) << written;
  EXPECT_TRUE(menu != std::string::npos && menu > form) << written;
  EXPECT_TRUE(restored != std::string::npos && restored > menu) << written;
  EXPECT_EQ(t.query("#{pane_title}").find("Harrowdale"), std::string::npos);
}

}  // namespace
