// The real back end in a real terminal (tmux at 80x25): frame characters and
// colours appear, every key the program uses arrives as its code, a small
// terminal is asked to grow, and signals and crashes leave the terminal as
// it was.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <string>
#include <vector>

#include "runtime/cp437.h"
#include "runtime/term/keys.h"
#include "tests/e2e/tmux.h"

namespace {

e2e::Launch probe(const std::string& exit_file = "") {
  e2e::Launch l{TERM_PROBE_PATH};
  if (!exit_file.empty()) l.env.emplace_back("PROBE_EXIT_FILE", exit_file);
  return l;
}

TEST(TerminalInTmux, FramesGlyphsAndColoursAppear) {
  e2e::Tmux t(probe());
  ASSERT_EQ(t.error(), "");
  ASSERT_TRUE(t.wait_for("Terminal probe"));
  auto rows = t.screen();
  ASSERT_GE(rows.size(), 20u);
  auto line = [](const char* l, const char* m, const char* r) {
    std::string s = l;
    for (int i = 0; i < 58; ++i) s += m;
    return s + r;
  };
  EXPECT_EQ(rows[0], line("╔", "═", "╗"));
  EXPECT_EQ(rows[3], line("╟", "─", "╢"));
  EXPECT_EQ(rows[11], line("╚", "═", "╝"));
  EXPECT_TRUE(rows[4].starts_with("║") && rows[4].ends_with("║"));
  // All 256 bytes, 64 a row from column 9: control bytes as their glyphs.
  for (int r = 0; r < 4; ++r) {
    std::string want(8, ' ');
    for (int b = r * 64; b < r * 64 + 64; ++b)
      want += rt::cp437_to_utf8(std::string(1, static_cast<char>(b)));
    EXPECT_EQ(rows[16 + r], want + " |") << "glyph row " << r;
  }
  auto colours = t.screen_with_colours();
  struct Case {
    int row;
    std::vector<std::string> codes;
  } cases[] = {
      {2, {"\x1b[44m", "\x1b[93mTerminal probe"}},  // 0x17 window, 0x1e title
      {6, {"\x1b[34m", "\x1b[47m"}},                // 0x71 bar
      {8, {"\x1b[93m", "\x1b[41m"}},                // 0x4e warning
  };
  for (const Case& c : cases)
    for (const auto& code : c.codes)
      EXPECT_NE(colours[c.row - 1].find(code), std::string::npos)
          << "row " << c.row << ": no " << code.substr(1);
}

// The probe's row 14 reads "#n key CODE" for the n-th key it read.
bool shows_key(e2e::Tmux& t, int n, int code) {
  std::string want = "#" + std::to_string(n) + " key " + std::to_string(code);
  return t.wait_until(
      [&](const std::vector<std::string>& rows) { return rows.size() > 13 && rows[13] == want; },
      3000);
}

TEST(TerminalInTmux, EveryKeyArrivesAsItsCode) {
  e2e::Tmux t(probe());
  ASSERT_EQ(t.error(), "");
  ASSERT_TRUE(t.wait_for("Terminal probe"));
  enum How { kName, kText, kHex };
  struct Case {
    How how;
    std::string send;
    int code;
  } cases[] = {
      {kName, "Escape", keys::kEsc},
      {kName, "Enter", keys::kEnter},
      {kName, "C-j", keys::kCtrlEnter},
      {kName, "C-x", keys::kCtrlEsc},
      {kName, "Tab", keys::kTab},
      {kName, "BTab", keys::kShiftTab},
      {kName, "BSpace", keys::kBackspace},
      {kName, "IC", keys::kIns},
      {kName, "C-n", keys::kIns},
      {kName, "DC", keys::kDel},
      {kName, "PPage", keys::kPgUp},
      {kName, "NPage", keys::kPgDn},
      {kName, "C-PPage", keys::kCtrlPgUp},
      {kName, "C-NPage", keys::kCtrlPgDn},
      {kName, "C-Home", keys::kCtrlPgUp},
      {kName, "C-End", keys::kCtrlPgDn},
      {kName, "Home", keys::kHome},
      {kName, "End", keys::kEnd},
      {kName, "Up", keys::kUp},
      {kName, "Down", keys::kDown},
      {kName, "Left", keys::kLeft},
      {kName, "Right", keys::kRight},
      {kName, "F1", keys::kF1},
      {kName, "S-F1", keys::kShiftF1},
      {kName, "C-q", -1},  // not shown: the probe ends on it (checked last)
      {kText, "é", 0x82},
      {kText, "ß", 0xe1},
      {kText, "a", 'a'},
      {kText, "Z", 'Z'},
      {kHex, "\x1b[27;5;13~", keys::kCtrlEnter},  // modifyOtherKeys
      {kHex, "\x1b[27;5u", keys::kCtrlEsc},       // CSI-u
      {kHex, "\x1b[99~", keys::kUnknown},
      {kText, "€", 0},  // no code page 437 form: beeps, no key
  };
  int n = 0;
  for (const Case& c : cases) {
    if (c.code < 0) continue;
    bool sent = c.how == kName   ? t.keys({c.send})
                : c.how == kText ? t.type(c.send)
                                 : t.bytes(c.send);
    ASSERT_TRUE(sent) << c.send;
    if (c.code == 0) continue;
    EXPECT_TRUE(shows_key(t, ++n, c.code)) << c.send << ": row 14 is \"" << t.row(14) << "\"";
  }
  // The unmappable character gave no key: the next key is counted next.
  ASSERT_TRUE(t.type("x"));
  EXPECT_TRUE(shows_key(t, ++n, 'x')) << t.row(14);
  ASSERT_TRUE(t.keys({"C-q"}));
  ASSERT_TRUE(t.wait_exit());
  EXPECT_EQ(t.exit_status(), 0);
}

TEST(TerminalInTmux, SmallTerminalIsAskedToGrowAndTheScreenComesBack) {
  e2e::Tmux t(probe());
  ASSERT_EQ(t.error(), "");
  ASSERT_TRUE(t.wait_for("Terminal probe"));
  ASSERT_TRUE(t.resize(70, 20));
  EXPECT_TRUE(t.wait_for("80 columns by 25 rows"));
  for (const auto& r : t.screen()) EXPECT_EQ(r.find("║"), std::string::npos) << r;
  ASSERT_TRUE(t.resize(100, 30));
  EXPECT_TRUE(t.wait_for("Terminal probe"));
  EXPECT_TRUE(t.row(1).starts_with("╔══"));
}

TEST(TerminalInTmux, SignalsAndCrashesRestoreTheTerminal) {
  struct Case {
    int sig;
    int status;
    bool ends_through_program;
  } cases[] = {{SIGTERM, 128 + SIGTERM, true},  {SIGHUP, 128 + SIGHUP, true},
               {SIGINT, 128 + SIGINT, true},    {SIGSEGV, 128 + SIGSEGV, false},
               {SIGABRT, 128 + SIGABRT, false}, {SIGILL, 128 + SIGILL, false},
               {SIGQUIT, 128 + SIGQUIT, false}};
  for (const Case& c : cases) {
    e2e::Tmux first(probe());  // a directory for the marker file
    std::string marker = first.dir() + "/ended";
    e2e::Tmux t(probe(marker));
    ASSERT_EQ(t.error(), "");
    ASSERT_TRUE(t.wait_for("Terminal probe"));
    EXPECT_EQ(t.query("#{alternate_on}#{keypad_flag}#{keypad_cursor_flag}"), "111");
    ASSERT_EQ(kill(t.pid(), c.sig), 0);
    ASSERT_TRUE(t.wait_exit()) << "signal " << c.sig;
    EXPECT_EQ(t.exit_status(), c.status) << "signal " << c.sig;
    EXPECT_EQ(t.query("#{alternate_on}#{keypad_flag}#{keypad_cursor_flag}"), "000")
        << "signal " << c.sig << ": terminal left in the program's modes";
    std::ifstream f(marker);
    EXPECT_EQ(f.good(), c.ends_through_program) << "signal " << c.sig;
  }
}

}  // namespace
