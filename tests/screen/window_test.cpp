// Windows and drawing, help, the stop message and the keyboard outside
// accept.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "runtime/fatal.h"
#include "runtime/screen/help.h"
#include "runtime/screen/notice.h"
#include "tests/screen/fixture.h"
#include "tests/support/golden.h"

namespace screen_test {
namespace {

using namespace keys;

Str<10> V;

// The browse table's window: frame, title gap, separators, a gap with a
// prompt, paints and legend.
const screen::ScreenDecl kTable{
    .row = 1,
    .col = 16,
    .rows = 25,
    .cols = 50,
    .hue = 0x17,
    .help = "TBL",
    .separators = {{5}, {22}},
    .gaps = {{1, 11, 41}, {22, 9, 41}},
    .paints = {{1, 12, 1, 29, 0x4e}, {22, 10, 1, 30, 0x1e}},
    .texts = {{1, 13, "List of Agency Name Details"},
              {3, 3, "Harrowdale : Table of Agencies"},
              {22, 11, "Please select item for update"}},
    .displays = {{7, 4, 10, screen::var(V), 0x1f}},
};

std::string cp437(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

TEST_F(ScreenTest, WindowDrawsItsDeclaration) {
  V = "shown";
  screen::Window w(kTable);
  const std::string dh(1, '\xCD'), sh(1, '\xC4');
  // Row 1: ╔ ═x9 ╡ title ╞ ═x8 ╗
  std::string top = text(1, 16, 50);
  EXPECT_EQ(top.substr(0, 11), cp437({0xC9}) + std::string(9, '\xCD') + cp437({0xB5}));
  EXPECT_EQ(top.substr(11, 29), " List of Agency Name Details ");
  EXPECT_EQ(top.substr(40), cp437({0xC6}) + std::string(8, '\xCD') + cp437({0xBB}));
  EXPECT_EQ(hue(1, 16 + 11), 0x4e);
  EXPECT_EQ(hue(1, 16 + 10), 0x17);
  // Row 5: ╟ ─ ╢; row 22: ╟ ─x7 ┤ blanks ├ ─x8 ╢
  EXPECT_EQ(text(5, 16, 50), cp437({0xC7}) + std::string(48, '\xC4') + cp437({0xB6}));
  std::string gap = text(22, 16, 50);
  EXPECT_EQ(gap.substr(0, 9), cp437({0xC7}) + std::string(7, '\xC4') + cp437({0xB4}));
  EXPECT_EQ(gap.substr(9, 31), " Please select item for update ");
  EXPECT_EQ(gap.substr(40), cp437({0xC3}) + std::string(8, '\xC4') + cp437({0xB6}));
  EXPECT_EQ(text(25, 16, 50), cp437({0xC8}) + std::string(48, '\xCD') + cp437({0xBC}));
  EXPECT_EQ(text(10, 16, 1), cp437({0xBA}));
  EXPECT_EQ(text(10, 65, 1), cp437({0xBA}));
  EXPECT_EQ(text(3, 18, 30), "Harrowdale : Table of Agencies");
  EXPECT_EQ(text(7, 19, 10), "shown     ");
  EXPECT_EQ(hue(7, 19), 0x1f);
  // display_var redraws display fields of that variable.
  V = "changed";
  screen::display_var(&V);
  EXPECT_EQ(text(7, 19, 10), "changed   ");
}

TEST_F(ScreenTest, NestedWindowsRestoreWhatWasUnder) {
  for (int r = 1; r <= 25; ++r)
    screen::show(r, 1, std::string(80, static_cast<char>('a' + r % 26)), 0x20 + r);
  screen::setcursor(3, 4);
  const term::Frame before = screen::frame();
  {
    screen::Window a(kTable);
    const term::Frame with_a = screen::frame();
    {
      screen::ScreenDecl inner{.row = 10, .col = 5, .rows = 6, .cols = 40, .hue = 0x4f};
      screen::Window b(inner);
      screen::setcursor();
      EXPECT_EQ(text(12, 5, 1), cp437({0xBA}));
    }
    EXPECT_EQ(differs_from(with_a), "");
  }
  EXPECT_EQ(differs_from(before), "");
  EXPECT_EQ(screen::frame().cursor_row, 3);
  EXPECT_EQ(screen::frame().cursor_col, 4);
}

TEST_F(ScreenTest, OpenSetsKeycodeZeroAndClosingBringsTheOuterOneBack) {
  screen::ScreenDecl d{.row = 1, .col = 1, .rows = 3, .cols = 10, .hue = 0x17};
  d.fields = {{.kind = screen::Kind::kPause, .row = 2, .col = 2}};
  screen::Window outer(d);
  term.push('q');
  screen::accept();
  EXPECT_EQ(screen::keycode(), 'q');
  {
    screen::Window inner(d);
    EXPECT_EQ(screen::keycode(), 0);
    EXPECT_EQ(screen::field(), 0);
  }
  EXPECT_EQ(screen::keycode(), 'q');
}

TEST_F(ScreenTest, DrawingOperations) {
  screen::show(2, 1, "abcdef", 0x1e);
  screen::show(3, 1, "ghijkl", 0x2a);
  screen::show(4, 1, "mnopqr", 0x3b);
  // Up one: rows move with their hues, the freed row is blank in its hue.
  screen::scroll(2, 2, 3, 3, 1);
  EXPECT_EQ(text(2, 1, 6), "ahijef");
  EXPECT_EQ(text(3, 1, 6), "gnopkl");
  EXPECT_EQ(text(4, 1, 6), "m   qr");
  EXPECT_EQ(hue(2, 2), 0x2a);
  EXPECT_EQ(hue(4, 2), 0x3b);
  screen::scroll(2, 2, 3, 3, -2);
  EXPECT_EQ(text(2, 1, 6), "a   ef");
  EXPECT_EQ(text(4, 1, 6), "mhijqr");
  // show and blank keep the cell's hue unless sethue is in force.
  screen::show(5, 1, "xy");
  EXPECT_EQ(hue(5, 1), 0x07);
  screen::sethue(0x0e, 0x01);
  screen::show(5, 1, "xy");
  screen::blank(2, 1, 1, 1);
  EXPECT_EQ(hue(5, 1), 0x1e);
  EXPECT_EQ(hue(2, 1), 0x1e);
  EXPECT_EQ(text(2, 1, 1), " ");
  screen::sethue();
  screen::blank(3, 1, 1, 2);
  EXPECT_EQ(hue(3, 1), 0x2a);
  // Off the screen is ignored, never written.
  screen::show(25, 78, "12345");
  EXPECT_EQ(text(25, 78, 3), "123");
  screen::setcursor(5, 6);
  EXPECT_EQ(screen::frame().cursor_row, 5);
  screen::setcursor();
  EXPECT_EQ(screen::frame().cursor_row, 0);
}

TEST(Center, OddSpareBlankGoesLeft) {
  struct Case {
    const char* text;
    int n;
    const char* expected;
  };
  const Case cases[] = {
      {"Press Enter to Delete", 30, "     Press Enter to Delete    "},
      {"  Record will be Added   ", 30, "     Record will be Added     "},
      {"ab", 5, "  ab "},
      {"", 3, "   "},
      {"toolong", 4, "tool"},
  };
  for (const Case& c : cases) EXPECT_EQ(screen::center(c.text, c.n), c.expected) << c.text;
}

TEST_F(ScreenTest, KeysOutsideAccept) {
  term.push('a');
  EXPECT_FALSE(screen::key_waiting());  // a scripted key is not typed ahead
  EXPECT_EQ(term.presents(), 0);
  EXPECT_EQ(screen::read_key(), 'a');
  EXPECT_EQ(term.presents(), 1);  // the frame went out before the read
  EXPECT_EQ(screen::keycode(), 'a');
  term.typeahead(kEsc);
  EXPECT_TRUE(screen::key_waiting());
  EXPECT_EQ(screen::read_key(), kEsc);
  EXPECT_FALSE(screen::key_waiting());
  EXPECT_EQ(screen::read_key(), kCtrlEsc);  // the fallback
  const int presents = term.presents();
  screen::show(1, 1, "now");
  screen::flush();
  EXPECT_EQ(term.presents(), presents + 1);
  EXPECT_EQ(term.row(1).substr(0, 3), "now");
  EXPECT_TRUE(term.ran_out());
}

// ---------------------------------------------------------------------------
// Help

class HelpTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    path = (std::filesystem::temp_directory_path() /
            ("tarven-help-" + std::to_string(::getpid()) + ".HLP"))
               .string();
    std::ofstream out(path);
    out << "; comments are skipped\n"
           "@WIN Window help\n"
           "Window line 1\n"
           "\n"
           "@FIELD The field\n"
           "Field text\n";
    for (int k = 1; k <= 30; ++k) out << "more " << k << "\n";
    term.record_frames(true);
  }
  void TearDown() override {
    std::filesystem::remove(path);
    ScreenTest::TearDown();
  }
  std::string path;
};

screen::ScreenDecl help_form(const char* window_topic, const char* field_topic) {
  screen::ScreenDecl d{
      .row = 1, .col = 1, .rows = 5, .cols = 30, .hue = 0x17, .help = window_topic};
  d.fields = {{.kind = screen::Kind::kEntry,
               .row = 2,
               .col = 2,
               .width = 5,
               .var = screen::var(V),
               .help = field_topic}};
  return d;
}

TEST_F(HelpTest, TopicChoiceAndMessages) {
  struct Case {
    const char* name;
    const char* window_topic;
    const char* field_topic;
    bool name_file;
    const char* file_suffix;  // "" the test's file, ".gone" missing, else made below
    const char* expect_seen;  // nullptr: the key beeps in the field
  };
  const Case cases[] = {
      {"the field's topic", "WIN", "FIELD", true, "", "Field text"},
      {"else the window's", "WIN", nullptr, true, "", "Window line 1"},
      {"no topic: the key reaches the field", nullptr, nullptr, true, "", nullptr},
      {"no help file named", "WIN", nullptr, false, "", "No help is available"},
      {"file missing", "WIN", nullptr, true, ".gone", "Help file cannot be found"},
      {"a directory in its place", "WIN", nullptr, true, ".dir", "Help file cannot be found"},
      {"a FIFO in its place (an open would wait)", "WIN", nullptr, true, ".fifo",
       "Help file cannot be found"},
      {"topic not in the file", "NOSUCH", nullptr, true, "", "No help for this topic can be found"},
  };
  std::filesystem::create_directory(path + ".dir");
  std::filesystem::remove(path + ".fifo");
  ASSERT_EQ(::mkfifo((path + ".fifo").c_str(), 0600), 0);
  for (const Case& c : cases) {
    screen::reset();
    term = term::Scripted();
    term.record_frames(true);
    screen::help(c.name_file ? path + c.file_suffix : "");
    V = "";
    screen::ScreenDecl d = help_form(c.window_topic, c.field_topic);
    screen::Window w(d);
    standard_alerts();
    term.push({kF1, kEsc, 'x', kEnter});
    EXPECT_EQ(screen::accept(), 1) << c.name;
    // F1 (and the key that closed the help or message) never reach the
    // field; with no topic F1 beeps there and Esc is an unchanged Esc.
    if (c.expect_seen != nullptr) {
      EXPECT_TRUE(seen(c.expect_seen)) << c.name;
      EXPECT_EQ(term.beeps(), 0) << c.name;
      EXPECT_EQ(V.trimmed(), "x") << c.name;
    } else {
      EXPECT_EQ(term.beeps(), 1) << c.name;
    }
    EXPECT_EQ(text(2, 2, 5), V.str().substr(0, 5)) << c.name << ": screen restored";
  }
  std::filesystem::remove(path + ".dir");
  std::filesystem::remove(path + ".fifo");
}

TEST_F(HelpTest, HelpWindowScrolls) {
  screen::help(path);
  screen::ScreenDecl d = help_form(nullptr, "field");  // names ignore case
  screen::Window w(d);
  standard_alerts();
  term.record_frames(true);
  term.push({kShiftF1, kPgDn, kEsc, kEnter});
  screen::accept();
  // The terminal's cursor at the text's top line while the window is open.
  ASSERT_EQ(term.frames().size(), 4u);
  for (std::size_t i : {1, 2}) {
    EXPECT_EQ(term.frames()[i].focus_row, 3) << i;
    EXPECT_EQ(term.frames()[i].focus_col, 5) << i;
  }
  EXPECT_NE(term.frames()[3].focus_row, 3);
  EXPECT_TRUE(seen("The field"));
  EXPECT_TRUE(seen("more 17"));
  EXPECT_TRUE(seen("more 30"));  // after PgDn
  EXPECT_FALSE(seen("Window line 1"));
  // Read at PgDn and at Esc: the topic's first page, then its second.
  ASSERT_GE(term.frames().size(), 3u);
  EXPECT_TRUE(golden::matches(
      "screen/windows/HELP.txt",
      {{"a topic's first page", term.frames()[1]}, {"after PgDn", term.frames()[2]}}));
}

// Every topic the system names has a section that tells its keys,
// fallbacks included, and fits the help window without wrapping.
TEST(ShippedHelp, EveryTopicIsThere) {
  const std::string file = std::string(TARVEN_SOURCE_DIR) + "/share/TARVEN.HLP";
  const char* topics[] = {"TBLAGENC", "TBLBRANC", "TBLLOCAT", "TBLSTAFF", "TBLCONTA",
                          "TBLNOTIF", "ENQAGENC", "ENQLOCAT", "ENQBRANC", "ENQSTAFF",
                          "UPDAGENC", "AGENCYCO", "AGENCYNA", "RATING",   "UPDLOCAT",
                          "UPDBRANC", "UPDSTAFF", "UPDCONTA", "INTERROR", "MNUREPOR"};
  for (const char* t : topics) {
    screen::detail::HelpTopic h = screen::detail::find_help(file, t);
    ASSERT_EQ(h.status, screen::detail::HelpTopic::kFound) << t;
    EXPECT_FALSE(h.title.empty()) << t;
    std::string all;
    for (const std::string& line : h.lines) all += line + "\n";
    EXPECT_NE(all.find("Esc"), std::string::npos) << t;
    EXPECT_NE(all.find("Ctrl-X = Ctrl-Esc"), std::string::npos) << t;
  }
  std::ifstream in(file);
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    if (line.empty() || line[0] != ';') {
      EXPECT_LE(line.size(), 72u) << "line " << n;
    }
  }
}

// What the forms and the date prompt really do where a new user trips:
// text fields start in overwrite, Ctrl-Enter stops at a blank required
// field, Up and Down move the highlight of the Y/N fields, and the date
// prompt prints whatever key leaves it and has no help of its own; with
// nothing on file a code's look-up opens no list.
TEST(ShippedHelp, TellsWhatTheKeysReallyDo) {
  const std::string file = std::string(TARVEN_SOURCE_DIR) + "/share/TARVEN.HLP";
  struct Case {
    const char* topic;
    const char* says;
  };
  const Case cases[] = {
      {"UPDAGENC", "Overwrites the character under the"},
      {"UPDLOCAT", "Typing overwrites the character under the cursor"},
      {"UPDBRANC", "Typing overwrites the character under the cursor"},
      {"UPDSTAFF", "Typing overwrites the character under the cursor"},
      {"AGENCYCO", "a blank code or\n                     name stops the save there"},
      {"AGENCYNA", "a blank code or\n                     name stops the save there"},
      {"RATING", "a blank code or\n                     name stops the save there"},
      {"UPDLOCAT", "a blank code or\n                     name stops the save there"},
      {"UPDBRANC", "An empty first address line stops"},
      {"UPDSTAFF", "blank initials\n                     or name stop the save there"},
      {"UPDCONTA", "the arrow keys (Up and Down too)"},
      {"UPDCONTA", "(not in the two Y/N"},
      {"MNUREPOR", "Esc or Ctrl-Esc there still prints"},
      {"MNUREPOR", "F1 there only beeps"},
      {"UPDBRANC", "while there are none\non file no list opens"},
      {"UPDSTAFF", "Set up the agency and the location code first"},
      {"UPDCONTA", "while there\n                     are none on file no list opens"},
  };
  for (const Case& c : cases) {
    screen::detail::HelpTopic h = screen::detail::find_help(file, c.topic);
    ASSERT_EQ(h.status, screen::detail::HelpTopic::kFound) << c.topic;
    std::string all;
    for (const std::string& line : h.lines) all += line + "\n";
    EXPECT_NE(all.find(c.says), std::string::npos) << c.topic << ": " << c.says;
  }
}

// ---------------------------------------------------------------------------
// The stop message

struct Ended {
  int status;
  std::string message;
};
[[noreturn]] void throw_ended(int status, const std::string& message) {
  throw Ended{status, message};
}

TEST_F(ScreenTest, StopContinuesWithEnterAndRestores) {
  screen::ScreenDecl d{.row = 1, .col = 1, .rows = 3, .cols = 10, .hue = 0x17};
  d.fields = {{.kind = screen::Kind::kPause, .row = 2, .col = 2}};
  screen::Window w(d);
  term.push('k');
  screen::accept();
  const term::Frame before = screen::frame();
  term.record_frames(true);
  for (int k : {kEnter, kCtrlEnter}) {
    term.push({'x', k});
    screen::stop("DISK FULL");
    EXPECT_EQ(term.beeps(), k == kEnter ? 1 : 2);
    EXPECT_EQ(screen::keycode(), 'k');
    EXPECT_EQ(differs_from(before), "");
  }
  EXPECT_TRUE(seen("'DISK FULL'"));
  EXPECT_TRUE(seen("Press Esc to quit program, Enter to continue"));
  EXPECT_TRUE(golden::matches("screen/windows/STOP.txt",
                              {{"'DISK FULL' over a small window", term.frames().front()}}));
}

// The notice: any key closes it, Esc and Ctrl-Esc included (nothing ends
// the program), and the screen under it comes back.
TEST_F(ScreenTest, NoticeClosesWithAnyKeyAndRestores) {
  rt::set_exit_hook(throw_ended);
  screen::ScreenDecl d{.row = 1, .col = 1, .rows = 3, .cols = 10, .hue = 0x17};
  d.fields = {{.kind = screen::Kind::kPause, .row = 2, .col = 2}};
  screen::Window w(d);
  term.push('k');
  screen::accept();
  const term::Frame before = screen::frame();
  term.record_frames(true);
  for (int k : {kEsc, kCtrlEsc, kCtrlQ, kEnter, int{'x'}}) {
    term.push(k);
    screen::notice("RECORD IN USE by clerk2 since 10:42");
    EXPECT_EQ(term.beeps(), 0);
    EXPECT_EQ(screen::keycode(), 'k');
    EXPECT_EQ(differs_from(before), "");
  }
  ASSERT_FALSE(term.frames().empty());
  EXPECT_EQ(term.frames().front().focus_row, 11);
  EXPECT_TRUE(golden::matches(
      "screen/windows/NOTICE.txt",
      {{"'RECORD IN USE by clerk2 since 10:42' over a small window", term.frames().front()}}));
}

// The stop message puts the terminal's cursor at the start of its text and
// gives back the place it found.
TEST_F(ScreenTest, StopPutsTheCursorOnItsMessage) {
  screen::setfocus(3, 4);
  term.record_frames(true);
  term.push(kEnter);
  screen::stop("DISK FULL");
  ASSERT_EQ(term.frames().size(), 1u);
  const term::Frame& f = term.frames()[0];
  EXPECT_EQ(f.focus_row, 11);
  EXPECT_EQ(f.focus_col, 35);
  EXPECT_EQ(f.cells[10][34].ch, '\'');
  EXPECT_EQ(screen::frame().focus_row, 3);
  EXPECT_EQ(screen::frame().focus_col, 4);
}

// The terminal's title names the screen whose window is open, from its
// "<name> : <screen>" text, and comes back as each window closes.
TEST_F(ScreenTest, TitleNamesTheScreenShown) {
  EXPECT_EQ(screen::frame().title, "");
  screen::title_from("Harrowdale");
  auto window = [](const char* text) {
    return screen::ScreenDecl{
        .row = 1, .col = 1, .rows = 5, .cols = 50, .hue = 0x17, .texts = {{2, 2, text}}};
  };
  {
    screen::Window menu(window("Harrowdale : Main Menu"));
    EXPECT_EQ(screen::frame().title, "Harrowdale \u2014 Main Menu");
    {
      screen::Window table(window("Harrowdale:Table of Staff by Branch "));
      EXPECT_EQ(screen::frame().title, "Harrowdale \u2014 Table of Staff by Branch");
      screen::Window warning(window("Delete : Integrity Warning"));
      EXPECT_EQ(screen::frame().title, "Harrowdale \u2014 Table of Staff by Branch");
    }
    EXPECT_EQ(screen::frame().title, "Harrowdale \u2014 Main Menu");
  }
  EXPECT_EQ(screen::frame().title, "");
}

TEST_F(ScreenTest, StopEndsTheProgramOnEscCtrlEscCtrlQ) {
  rt::set_exit_hook(throw_ended);
  const std::string longer(60, 'e');
  for (int k : {kEsc, kCtrlEsc, kCtrlQ}) {
    term.push(k);
    try {
      screen::stop(longer);
      ADD_FAILURE() << "stop returned on key " << k;
    } catch (const Ended& e) {
      EXPECT_EQ(e.status, 1);
      // Quoted, then cut to 46: the closing quote is lost.
      EXPECT_EQ(e.message, "'" + std::string(45, 'e'));
    }
  }
  rt::set_exit_hook(nullptr);
}

// The program's one way out gives the terminal back first.
TEST(Attach, EndingTheProgramShutsTheTerminalDown) {
  struct Counting : term::Scripted {
    int shutdowns = 0;
    void shutdown() override { ++shutdowns; }
  } t;
  screen::attach(&t);
  rt::set_exit_hook(throw_ended);
  EXPECT_THROW(rt::end_program(0), Ended);
  EXPECT_EQ(t.shutdowns, 1);
  rt::set_exit_hook(nullptr);
  screen::attach(nullptr);
}

}  // namespace
}  // namespace screen_test
