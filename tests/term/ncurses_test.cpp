// The real back end drawing into a file and reading keys from a pipe, with a
// fixed terminal type: what reaches the terminal, byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "runtime/cp437.h"
#include "runtime/fatal.h"
#include "runtime/term/keys.h"
#include "runtime/term/ncurses_backend.h"

namespace {

// A back end whose output goes to a file and whose input comes from a pipe.
class Rig {
 public:
  explicit Rig(const char* term_type, int rows = 25, int cols = 80, bool signals = false,
               bool monochrome = false) {
    path_ = testing::TempDir() + "term_out_XXXXXX";
    out_ = mkstemp(path_.data());
    EXPECT_GE(out_, 0);
    EXPECT_EQ(pipe(keys_), 0);
    term::Ncurses::Options o;
    o.in_fd = keys_[0];
    o.out_fd = out_;
    o.term = term_type;
    o.require_tty = false;
    o.handle_signals = signals;
    o.rows = rows;
    o.cols = cols;
    o.monochrome = monochrome;
    nc_ = std::make_unique<term::Ncurses>(o);
    error_ = nc_->start();
  }
  ~Rig() {
    nc_.reset();
    close(out_);
    close(keys_[0]);
    close(keys_[1]);
    unlink(path_.c_str());
  }
  term::Ncurses& nc() { return *nc_; }
  const std::string& error() const { return error_; }
  void send(const std::string& bytes) {
    ASSERT_EQ(write(keys_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Bytes written to the terminal since the last call.
  std::string written() {
    std::ifstream f(path_, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::string fresh = all.substr(std::min(seen_, all.size()));
    seen_ = all.size();
    return fresh;
  }

 private:
  std::string path_;
  int out_ = -1;
  int keys_[2] = {-1, -1};
  std::unique_ptr<term::Ncurses> nc_;
  std::string error_;
  std::size_t seen_ = 0;
};

term::Frame filled(std::uint8_t ch, std::uint8_t hue) {
  term::Frame f;
  for (auto& row : f.cells)
    for (auto& cell : row) cell = {ch, hue};
  return f;
}

// Splits terminal output into the characters it shows; fails on any control
// byte that is not part of an escape sequence or a cursor motion, and on
// malformed UTF-8.
std::set<char32_t> shown_characters(const std::string& out) {
  std::set<char32_t> chars;
  for (std::size_t i = 0; i < out.size();) {
    auto c = static_cast<unsigned char>(out[i]);
    if (c == 0x1b) {
      std::size_t j = i + 1;
      if (j < out.size() && out[j] == '[') {
        ++j;
        while (j < out.size() && !(out[j] >= 0x40 && out[j] <= 0x7e)) ++j;
      } else if (j < out.size() && (out[j] == '(' || out[j] == ')')) {
        ++j;
      }
      i = j + 1;
      continue;
    }
    if (c < 0x20 || c == 0x7f) {
      // Cursor motion, the bell, and the character set shifts of sgr0.
      EXPECT_TRUE(c == '\r' || c == '\n' || c == '\b' || c == '\t' || c == '\a' || c == 0x0e ||
                  c == 0x0f)
          << "control byte " << int(c) << " at " << i;
      ++i;
      continue;
    }
    int n = c < 0x80 ? 1 : c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 ? 2 : 0;
    if (n == 0 || i + n > out.size()) {
      ADD_FAILURE() << "bad UTF-8 at " << i;
      return chars;
    }
    char32_t u = n == 1 ? c : c & (0x7f >> n);
    for (int k = 1; k < n; ++k) u = (u << 6) | (out[i + k] & 0x3f);
    EXPECT_FALSE(u >= 0x80 && u < 0xa0) << "C1 control at " << i;
    chars.insert(u);
    i += n;
  }
  return chars;
}

TEST(NcursesOutput, EveryByteShowsAsItsGlyphAndNoneAsAControl) {
  for (const char* t : {"tmux-256color", "xterm-256color", "xterm", "vt100"}) {
    Rig rig(t);
    ASSERT_EQ(rig.error(), "") << t;
    term::Frame f;
    for (int r = 0; r < term::kRows; ++r)
      for (int c = 0; c < term::kCols; ++c)
        f.cells[r][c] = {static_cast<std::uint8_t>((r * term::kCols + c) % 256),
                         static_cast<std::uint8_t>(0x17 + r)};
    rig.nc().present(f);
    std::string out = rig.written();
    bool plain = std::string(t) == "vt100";
    EXPECT_EQ(out.find("\x1b[>4;2m") == std::string::npos, plain) << t << ": key reporting";
    std::set<char32_t> chars = shown_characters(out);
    for (int b = 1; b < 256; ++b) {
      if (b == 0x20 || b == 0xff) continue;  // blanks may be drawn by erasing
      char32_t u = rt::cp437_to_unicode(static_cast<std::uint8_t>(b));
      EXPECT_TRUE(chars.count(u)) << t << ": byte " << b << " not shown as U+" << std::hex
                                  << int(u);
    }
  }
}

TEST(NcursesOutput, PcColoursBecomeTerminalColours) {
  struct Case {
    const char* term;
    std::uint8_t hue;
    std::vector<std::string> sent, not_sent;
  } cases[] = {
      // Blue and red trade places; bright colours are the upper eight.
      {"tmux-256color", 0x1e, {"\x1b[93m", "\x1b[44m"}, {"\x1b[41m"}},
      {"tmux-256color", 0x4e, {"\x1b[93m", "\x1b[41m"}, {}},
      {"tmux-256color", 0x71, {"\x1b[34m", "\x1b[47m"}, {}},
      {"tmux-256color", 0xc3, {"\x1b[36m", "\x1b[101m"}, {}},
      // Eight colours: bright foreground as bold, bright background as its
      // base colour.
      {"xterm", 0x1e, {"\x1b[33m", "\x1b[44m", ";1m"}, {"93m"}},
      {"xterm", 0xc3, {"\x1b[36m", "\x1b[41m"}, {"101m", ";1m"}},
      // PC black is black, never the terminal's own background.
      {"xterm", 0x07, {"\x1b[37m\x1b[40m"}, {}},
      {"screen", 0x07, {"\x1b[37m\x1b[40m"}, {}},
      {"linux", 0x07, {"\x1b[37m\x1b[40m"}, {}},
  };
  for (const Case& c : cases) {
    Rig rig(c.term);
    ASSERT_EQ(rig.error(), "") << c.term;
    rig.nc().present(filled('X', c.hue));
    std::string out = rig.written();
    for (const auto& s : c.sent)
      EXPECT_NE(out.find(s), std::string::npos)
          << c.term << " hue " << std::hex << int(c.hue) << ": no " << s.substr(1);
    for (const auto& s : c.not_sent)
      EXPECT_EQ(out.find(s), std::string::npos)
          << c.term << " hue " << std::hex << int(c.hue) << ": " << s.substr(1);
  }
}

// Bold and reverse as the SGR sequences before the first 'X' leave them, and
// whether any colour was sent at all.
struct Look {
  bool bold = false, reverse = false, coloured = false;
};
Look look_of(const std::string& out) {
  Look l;
  for (std::size_t i = 0; i < out.size() && out[i] != 'X'; ++i) {
    if (out[i] != '\x1b' || i + 1 >= out.size() || out[i + 1] != '[') continue;
    std::size_t end = out.find_first_of(
        "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~", i + 2);
    if (end == std::string::npos) break;
    if (out[end] == 'm') {
      std::vector<int> ps{0};
      for (std::size_t k = i + 2; k < end; ++k)
        if (out[k] == ';')
          ps.push_back(0);
        else
          ps.back() = ps.back() * 10 + (out[k] - '0');
      for (int v : ps) {
        if (v == 0) l.bold = l.reverse = false;
        if (v == 1) l.bold = true;
        if (v == 7) l.reverse = true;
        if (v == 22) l.bold = false;
        if (v == 27) l.reverse = false;
        if ((v >= 30 && v <= 49) || (v >= 90 && v <= 107)) l.coloured = true;
      }
    }
    i = end;
  }
  return l;
}

// Without colours (asked for, or a terminal that has none) no colour is
// sent and what the colours tell apart stays apart: the selection and the
// field being edited reversed, titles and messages bold, bodies normal.
TEST(NcursesOutput, WithoutColoursEachHueIsNormalBoldOrReverse) {
  struct Case {
    const char* term;
    bool monochrome;
    std::uint8_t hue;
    bool selected;
    bool bold, reverse;
  } cases[] = {
      {"tmux-256color", true, 0x17, false, false, false},  // window body
      {"tmux-256color", true, 0x1f, false, false, false},  // list and fields
      {"tmux-256color", true, 0x4f, false, false, false},  // stop message body
      {"tmux-256color", true, 0x70, false, false, false},  // menu choices
      {"tmux-256color", true, 0x1e, false, true, false},   // prompts, messages
      {"tmux-256color", true, 0x4e, false, true, false},   // title bars
      {"tmux-256color", true, 0x71, true, false, true},    // selector bar
      {"tmux-256color", true, 0x07, true, false, true},    // menu highlight
      {"tmux-256color", true, 0xf1, false, false, true},   // field being edited
      {"tmux-256color", true, 0x7e, true, true, true},     // reverse-bold    {"xterm", true, 0x71,
                                                           // true, false, true},
      {"vt100", false, 0x70, false, false, false},
      {"vt100", false, 0x07, true, false, true},
      {"vt100", false, 0x4e, false, true, false},
  };
  for (const Case& c : cases) {
    Rig rig(c.term, 25, 80, false, c.monochrome);
    ASSERT_EQ(rig.error(), "") << c.term;
    term::Frame f = filled('X', c.hue);
    for (auto& row : f.cells)
      for (auto& cell : row) cell.selected = c.selected;
    rig.nc().present(f);
    std::string out = rig.written();
    Look l = look_of(out);
    std::string what = std::string(c.term) + " hue " + std::to_string(c.hue);
    EXPECT_EQ(l.bold, c.bold) << what;
    EXPECT_EQ(l.reverse, c.reverse) << what;
    EXPECT_FALSE(l.coloured) << what;
    EXPECT_EQ(out.find("39;49"), std::string::npos) << what;
  }
}

// The window title names the screen through the terminal's own status line
// or xterm's title sequence, is sent once, and the old title comes back.
TEST(NcursesOutput, TitleIsSentOnceAndTheOldOneComesBack) {
  struct Case {
    const char* term;
    std::string set, save, restore;
  } cases[] = {
      {"tmux-256color", "\x1b]0;Harrowdale \u2014 Table of Agencies\a", "\x1b[22;0t", "\x1b[23;0t"},
      {"xterm", "\x1b]2;Harrowdale \u2014 Table of Agencies\a", "\x1b[22;0t", "\x1b[23;0t"},
      {"vt100", "", "", ""},
  };
  for (const Case& c : cases) {
    Rig rig(c.term);
    ASSERT_EQ(rig.error(), "") << c.term;
    std::string start = rig.written();
    EXPECT_EQ(c.save.empty() || start.find(c.save) != std::string::npos, true) << c.term;
    term::Frame f = filled('.', 0x17);
    f.title = "Harrowdale \u2014 Table of Agencies";
    rig.nc().present(f);
    std::string out = rig.written();
    if (c.set.empty())
      EXPECT_EQ(out.find("Harrowdale"), std::string::npos) << c.term;
    else
      EXPECT_NE(out.find(c.set), std::string::npos) << c.term;
    f.cells[3][3].ch = 'x';
    rig.nc().present(f);
    EXPECT_EQ(rig.written().find("Harrowdale"), std::string::npos) << c.term;
    rig.nc().shutdown();
    out = rig.written();
    EXPECT_EQ(!c.restore.empty() && out.find(c.restore) != std::string::npos, !c.restore.empty())
        << c.term;
  }
}

// A terminal without a screen of its own for the program is cleared when it
// is given back, so that the last screen does not stay under the prompt.
TEST(NcursesOutput, ATerminalWithoutAnAlternateScreenIsClearedOnExit) {
  struct Case {
    const char* term;
    bool cleared;
  } cases[] = {{"vt100", true}, {"linux", true}, {"xterm", false}, {"tmux-256color", false}};
  for (const Case& c : cases) {
    Rig rig(c.term);
    ASSERT_EQ(rig.error(), "") << c.term;
    rig.nc().present(filled('X', 0x17));
    rig.written();
    rig.nc().shutdown();
    std::string out = rig.written();
    EXPECT_EQ(out.ends_with("\x1b[H\x1b[J"), c.cleared) << c.term << ": " << out.substr(1);
    EXPECT_EQ(out.find("$<"), std::string::npos) << c.term;
  }
}

TEST(NcursesOutput, OnlyWhatChangedIsSent) {
  Rig rig("tmux-256color");
  ASSERT_EQ(rig.error(), "");
  term::Frame f = filled('.', 0x17);
  rig.nc().present(f);
  EXPECT_GT(rig.written().size(), 2000u);
  rig.nc().present(f);
  EXPECT_EQ(rig.written(), "");
  f.cells[10][40] = {0xc9, 0x17};
  rig.nc().present(f);
  std::string one = rig.written();
  EXPECT_LT(one.size(), 40u) << one;
  EXPECT_NE(one.find("\xe2\x95\x94"), std::string::npos);
  f.cursor_row = 3;
  f.cursor_col = 7;
  rig.nc().present(f);
  EXPECT_NE(rig.written().find("\x1b[3;7H"), std::string::npos);
}

struct Ended {
  int status;
};
[[noreturn]] void throw_ended(int status, const std::string&) { throw Ended{status}; }

TEST(NcursesOutput, SmallTerminalAsksForEightyByTwentyFive) {
  Rig rig("tmux-256color", 20, 70);
  ASSERT_EQ(rig.error(), "");
  rig.nc().present(filled(0xc9, 0x17));
  std::string out = rig.written();
  EXPECT_NE(out.find("80 columns by 25 rows"), std::string::npos);
  EXPECT_EQ(out.find("\xe2\x95\x94"), std::string::npos);
  // The terminal is asked to grow once, not at every redraw.
  EXPECT_NE(out.find("\x1b[8;25;80t"), std::string::npos);
  rig.nc().present(filled('.', 0x17));
  EXPECT_EQ(rig.written().find("\x1b[8;25;80t"), std::string::npos);
  // Keys typed at the hidden screen are refused with a beep, not held.
  rig.send("a\r\x1b[3~");
  EXPECT_FALSE(rig.nc().key_waiting());
  EXPECT_NE(rig.written().find('\a'), std::string::npos);
  // A plain type is never sent the request.
  Rig plain("vt100", 20, 70);
  plain.nc().present(filled('.', 0x07));
  EXPECT_EQ(plain.written().find("[8;25;80t"), std::string::npos);
}

TEST(NcursesInput, EscAndCtrlCLeaveATerminalTooSmall) {
  rt::set_exit_hook(throw_ended);
  for (const char* key : {"\x1b", "\x03", "\x1b[99;5u"}) {
    Rig rig("tmux-256color", 24, 80, true);
    ASSERT_EQ(rig.error(), "");
    rig.nc().present(filled('.', 0x17));
    rig.send(key);
    int status = -1;
    try {
      rig.nc().read_key();
    } catch (const Ended& e) {
      status = e.status;
    }
    EXPECT_EQ(status, 1) << key + 1;
    EXPECT_FALSE(rig.nc().started());
  }
  rt::set_exit_hook(nullptr);
}

TEST(NcursesStart, RefusesWhatIsNotATerminal) {
  term::Ncurses::Options o;
  o.in_fd = open("/dev/null", O_RDONLY);
  o.out_fd = open("/dev/null", O_WRONLY);
  term::Ncurses nc(o);
  EXPECT_NE(nc.start(), "");
  EXPECT_FALSE(nc.started());
  o.require_tty = false;
  // No description, or one that cannot place the cursor.
  for (const char* type : {"no-such-terminal-type", "dumb"}) {
    o.term = type;
    term::Ncurses unusable(o);
    EXPECT_EQ(unusable.start(), std::string("this terminal (TERM=") + type +
                                    ") cannot show the screen; use a terminal such as xterm");
    EXPECT_FALSE(unusable.started());
  }
  close(o.in_fd);
  close(o.out_fd);
}

TEST(NcursesInput, KeysArriveWholeHoweverTheBytesAreSplit) {
  Rig rig("tmux-256color");
  ASSERT_EQ(rig.error(), "");
  EXPECT_FALSE(rig.nc().key_waiting());
  rig.send("\x1b[5;5~\r\n\xc3\xa9");
  EXPECT_TRUE(rig.nc().key_waiting());
  EXPECT_EQ(rig.nc().read_key(), keys::kCtrlPgUp);
  EXPECT_EQ(rig.nc().read_key(), keys::kEnter);
  EXPECT_EQ(rig.nc().read_key(), keys::kCtrlEnter);
  EXPECT_EQ(rig.nc().read_key(), 0x82);
  rig.send("\x1b");  // nothing follows: Esc after the short delay
  EXPECT_EQ(rig.nc().read_key(), keys::kEsc);
  // A sequence split by a slow link is still one key.
  rig.send("\x1b[");
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    rig.send("6~");
  });
  EXPECT_EQ(rig.nc().read_key(), keys::kPgDn);
  later.join();
  rig.written();
  rig.send(
      "\xe2\x82\xac"
      "a");  // no code page 437 form: a beep, no key
  EXPECT_EQ(rig.nc().read_key(), 'a');
  EXPECT_NE(rig.written().find('\a'), std::string::npos);
}

// On a real terminal device: raw input without echo or signals, CR and LF
// kept apart, and the modes given back exactly on shutdown.
TEST(NcursesTty, TakesTheTerminalRawAndGivesItBack) {
  int master = -1, slave = -1;
  struct winsize ws = {25, 80, 0, 0};
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
  struct termios before;
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  std::atomic<bool> done{false};
  std::thread drain([&] {  // the terminal's side: swallow what is drawn
    char buf[4096];
    while (!done)
      if (read(master, buf, sizeof buf) <= 0) break;
  });
  {
    term::Ncurses::Options o;
    o.in_fd = o.out_fd = slave;
    o.term = "xterm-256color";
    o.handle_signals = false;
    term::Ncurses nc(o);
    ASSERT_EQ(nc.start(), "");
    struct termios t;
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_iflag & (ICRNL | IXON), 0u);
    nc.present(filled(0xb0, 0x1f));
    ASSERT_EQ(write(master, "\r\n\x11\x1b[A", 6), 6);
    for (int want : {keys::kEnter, keys::kCtrlEnter, keys::kCtrlQ, keys::kUp})
      EXPECT_EQ(nc.read_key(), want);
    nc.shutdown();
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    EXPECT_EQ(t.c_lflag, before.c_lflag);
    EXPECT_EQ(t.c_iflag, before.c_iflag);
  }
  done = true;
  close(slave);  // ends the drain's read
  drain.join();
  close(master);
}

TEST(NcursesSignals, TerminationSignalsEndTheProgramAndRestoreTheTerminal) {
  struct Case {
    int sig;
    bool while_reading;
  } cases[] = {{SIGTERM, true}, {SIGHUP, false}, {SIGINT, true}};
  rt::set_exit_hook(throw_ended);
  for (const Case& c : cases) {
    Rig rig("tmux-256color", 25, 80, true);
    ASSERT_EQ(rig.error(), "");
    rig.written();
    std::raise(c.sig);
    int status = -1;
    try {
      if (c.while_reading)
        rig.nc().read_key();
      else
        rig.nc().present(filled(' ', 0x07));
    } catch (const Ended& e) {
      status = e.status;
    }
    EXPECT_EQ(status, 128 + c.sig) << "signal " << c.sig;
    EXPECT_FALSE(rig.nc().started());
    EXPECT_NE(rig.written().find("\x1b[>4m"), std::string::npos) << "key reporting left on";
  }
  rt::set_exit_hook(nullptr);
}

}  // namespace
