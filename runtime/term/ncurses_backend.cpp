#include "runtime/term/ncurses_backend.h"

#define NCURSES_NOMACROS 1
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "runtime/cp437.h"
#include "runtime/fatal.h"
#include "runtime/term/keys.h"
#include "runtime/term/terminfo.h"

namespace term {
namespace {

// A lone Esc is taken as Esc after this long without a following byte.
constexpr int kEscDelayMs = 30;
// Once ESC [ or ESC O has arrived the rest of the sequence is surely coming;
// wait this long for it (a slow link) before calling it unknown.
constexpr int kSequenceMs = 400;
// read_key waits in steps this long so that it notices signals.
constexpr int kPollMs = 100;

// Extended key reporting: xterm modifyOtherKeys level 2 and kitty's
// "disambiguate" flag. Terminals without them ignore both, except a few
// plain types (see xterm_like) that are never sent them.
constexpr char kKeysOn[] = "\033[>4;2m\033[>1u";
constexpr char kKeysOff[] = "\033[<u\033[>4m";
// xterm's title stack: the title before ours is saved at start, back at the end.
constexpr char kTitlePush[] = "\033[22;0t";
constexpr char kTitlePop[] = "\033[23;0t";

volatile std::sig_atomic_t g_stop_signal = 0;
volatile std::sig_atomic_t g_resized = 0;

// State for the crash handler, filled in by start(): only async-signal-safe
// calls touch it there.
char g_reset[512];
std::size_t g_reset_len = 0;
int g_reset_fd = -1;
int g_modes_fd = -1;
struct termios g_saved_modes;
bool g_have_modes = false;

Ncurses* g_active = nullptr;

constexpr int kStopSignals[] = {SIGTERM, SIGHUP, SIGINT};
// SIGILL is what a trap instruction raises (the compiler's own for code that
// must not be reached); SIGQUIT asks for a core dump and gets one, but after
// the terminal is given back.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS,  SIGFPE, SIGABRT,
                                 SIGILL,  SIGTRAP, SIGSYS, SIGQUIT};
constexpr int kCrashCount = sizeof kCrashSignals / sizeof kCrashSignals[0];
struct sigaction g_old_stop[3], g_old_crash[kCrashCount], g_old_winch;

void on_stop(int sig) { g_stop_signal = sig; }
void on_winch(int) { g_resized = 1; }
void on_crash(int sig) {
  if (g_reset_fd >= 0) {
    ssize_t ignored = write(g_reset_fd, g_reset, g_reset_len);
    (void)ignored;
    if (g_have_modes) tcsetattr(g_modes_fd, TCSADRAIN, &g_saved_modes);
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

void install(int sig, void (*fn)(int), struct sigaction* old) {
  struct sigaction sa {};
  sa.sa_handler = fn;
  // Other layers' reads and writes resume after the handler; poll() in
  // read_key returns early all the same, which is what lets it notice.
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, old);
}

void write_out(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = write(fd, s.data(), s.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    s.remove_prefix(static_cast<std::size_t>(n));
  }
}

void shutdown_active() {
  if (g_active) g_active->shutdown();
}

// A terminfo string as bytes to write ourselves: "" when absent, padding
// ($<n>, for which a terminal here never waits) left out.
std::string capability(const char* name) {
  const char* s = tigetstr(name);
  if (terminfo::absent(s)) return "";
  std::string out;
  for (const char* p = s; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr) {
        p = end;
        continue;
      }
    }
    out += *p;
  }
  return out;
}

void append_reset(const std::string& s) {
  if (g_reset_len + s.size() >= sizeof g_reset) return;
  std::memcpy(g_reset + g_reset_len, s.data(), s.size());
  g_reset_len += s.size();
}

// PC colour bits are blue 1, green 2, red 4; curses has red 1 and blue 4.
int curses_colour(int pc) { return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2) | (pc & 8); }

// A PC hue without colours, keeping apart what the colours tell apart: the
// selection (a bar, a menu's highlight) and the field being edited (its hue
// swapped, so on a bright background) reversed; the bright colours that
// titles and messages are written in bold; white, grey and the rest (window
// bodies, data) normal.
int monochrome(unsigned hue, bool selected) {
  unsigned fg = hue & 15, bg = (hue >> 4) & 15;
  int a = selected || (bg & 8) ? A_REVERSE : A_NORMAL;
  if ((fg & 8) && fg != 8 && fg != 15) a |= A_BOLD;
  return a;
}

bool utf8_ctype() {
  const char* cs = nl_langinfo(CODESET);
  return cs && (std::strcmp(cs, "UTF-8") == 0 || std::strcmp(cs, "utf8") == 0);
}

// Key strings from the terminal description, so that no terminal's codes are
// assumed; the built-in grammar covers the common forms besides. Shift-F1 is
// left to the grammar: kf13 is Shift-F1 only where there are 12 keys a row.
void load_terminfo_keys(KeyDecoder* decoder) {
  static constexpr struct {
    const char* cap;
    int key;
  } kCaps[] = {{"kcuu1", keys::kUp},       {"kcud1", keys::kDown},     {"kcub1", keys::kLeft},
               {"kcuf1", keys::kRight},    {"khome", keys::kHome},     {"kend", keys::kEnd},
               {"kpp", keys::kPgUp},       {"knp", keys::kPgDn},       {"kich1", keys::kIns},
               {"kdch1", keys::kDel},      {"kcbt", keys::kShiftTab},  {"kf1", keys::kF1},
               {"kent", keys::kEnter},     {"kPRV5", keys::kCtrlPgUp}, {"kNXT5", keys::kCtrlPgDn},
               {"kHOM5", keys::kCtrlPgUp}, {"kEND5", keys::kCtrlPgDn}};
  for (const auto& c : kCaps) {
    const char* s = tigetstr(c.cap);
    if (!terminfo::absent(s)) decoder->add(s, c.key);
  }
}

// Terminal types known to lack xterm's extensions (extended key reporting,
// the window title and size requests), which might show them as text.
bool xterm_like(const char* type) {
  const char* t = type ? type : std::getenv("TERM");
  if (!t) return false;
  for (const char* plain : {"linux", "vt", "cons", "ansi", "dumb", "sun", "wy"})
    if (std::strncmp(t, plain, std::strlen(plain)) == 0) return false;
  return true;
}

// A type with no description, or one that cannot place the cursor (dumb):
// the program would act on keys with nothing shown.
std::string unusable_type(const char* type) {
  const char* t = type ? type : std::getenv("TERM");
  return std::string("this terminal (TERM=") + (t ? t : "") +
         ") cannot show the screen; use a terminal such as xterm";
}

// Our handlers for the stop signals and a resize go in before curses starts,
// so that it installs none of its own for these signals.
void install_stop_handlers() {
  g_stop_signal = 0;
  for (int i = 0; i < 3; ++i) install(kStopSignals[i], on_stop, &g_old_stop[i]);
  install(SIGWINCH, on_winch, &g_old_winch);
}

void restore_stop_handlers() {
  for (int i = 0; i < 3; ++i) sigaction(kStopSignals[i], &g_old_stop[i], nullptr);
  sigaction(SIGWINCH, &g_old_winch, nullptr);
}

// Curses' own streams over copies of the descriptors, so that closing them
// leaves the program's open; on failure nothing stays open.
std::string open_streams(int in_fd, int out_fd, FILE** fin, FILE** fout) {
  int in = dup(in_fd), out = dup(out_fd);
  *fin = in >= 0 ? fdopen(in, "r") : nullptr;
  *fout = out >= 0 ? fdopen(out, "w") : nullptr;
  if (*fin && *fout) return "";
  if (*fin)
    std::fclose(*fin);
  else if (in >= 0)
    close(in);
  if (*fout)
    std::fclose(*fout);
  else if (out >= 0)
    close(out);
  return std::string("cannot use the terminal: ") + std::strerror(errno);
}

// Enter must stay CR and Ctrl-J LF; no byte may be stripped or swallowed.
void set_input_modes(int in_fd) {
  struct termios t;
  if (tcgetattr(in_fd, &t) == 0) {
    t.c_iflag &= ~(ICRNL | INLCR | IGNCR | ISTRIP | IXON | IXOFF);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(in_fd, TCSADRAIN, &t);
    def_prog_mode();
  }
}

}  // namespace

// Why the screen cannot start here, or "".
std::string Ncurses::refusal() const {
  if (opt_.require_tty && (!isatty(opt_.in_fd) || !isatty(opt_.out_fd)))
    return "the screen needs a terminal (standard input and output)";
  if (opt_.handle_signals && g_active) return "another terminal back end is running";
  std::setlocale(LC_CTYPE, "");
  if (!utf8_ctype() && (!std::setlocale(LC_CTYPE, "C.UTF-8") || !utf8_ctype()))
    return "no UTF-8 character type is available (tried the locale and C.UTF-8)";
  if (!terminfo::addresses_cursor(opt_.term, opt_.out_fd)) return unusable_type(opt_.term);
  return "";
}

// Curses on the streams, in raw input with keypad decoding. False when the
// terminal type has no usable description.
bool Ncurses::start_curses(void* fin, void* fout) {
  set_escdelay(kEscDelayMs);
  SCREEN* sp = newterm(opt_.term, static_cast<FILE*>(fout), static_cast<FILE*>(fin));
  if (!sp) return false;
  sp_ = sp;
  in_file_ = fin;
  out_file_ = fout;
  set_term(sp);
  raw();
  nonl();
  noecho();
  keypad(stdscr, TRUE);
  meta(stdscr, TRUE);
  typeahead(-1);        // input is ours: never cut an update short
  idlok(stdscr, TRUE);  // a list that scrolls costs a line, not a page
  scrollok(stdscr, FALSE);
  if (!isatty(opt_.out_fd)) resize_term(opt_.rows, opt_.cols);
  return true;
}

// 16 colours: pair 1 + 16 x background + foreground, all explicit. Eight:
// pair 8 x background + (foreground ^ 7), so that light grey on black is
// pair 0, which curses sends as white on black (never as the terminal's
// own colours, which on a light terminal would turn the PC's black white).
void Ncurses::set_up_colours() {
  colours16_ = colours8_ = false;
  if (opt_.monochrome || !has_colors() || start_color() != OK) return;
  if (COLORS >= 16 && COLOR_PAIRS > 256) {
    use_default_colors();  // pair 0: the terminal's own, so updates end with no colour reset
    colours16_ = true;
    for (int p = 0; p < 256; ++p)
      init_pair(static_cast<short>(p + 1), static_cast<short>(p % 16), static_cast<short>(p / 16));
  } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
    colours8_ = true;
    for (int p = 1; p < 64; ++p)
      init_pair(static_cast<short>(p), static_cast<short>((p % 8) ^ 7), static_cast<short>(p / 8));
  }
}

// The window title: the description's status line where it is the title
// (hs), else xterm's; the old title is kept on xterm's title stack.
void Ncurses::set_up_title() {
  title_start_ = title_end_ = title_restore_ = "";
  if (tigetflag("hs") > 0 && !capability("tsl").empty() && !capability("fsl").empty()) {
    title_start_ = capability("tsl");
    title_end_ = capability("fsl");
    title_restore_ = capability("dsl");
  } else if (xterm_like_) {
    title_start_ = "\033]2;";
    title_end_ = "\a";
  }
  if (xterm_like_ && !title_start_.empty()) title_restore_ = kTitlePop;
  title_shown_.clear();
}

// What gives the terminal back, written ahead for the crash handler (which
// may not build strings).
void Ncurses::prepare_reset() {
  g_reset_len = 0;
  if (key_reporting_) append_reset(kKeysOff);
  append_reset(title_restore_);
  for (const char* cap : {"sgr0", "cnorm", "rmkx", "rmcup"}) append_reset(capability(cap));
  // Without a screen of its own to leave, the program's last screen would
  // stay under the shell's prompt.
  clear_on_exit_ = capability("rmcup").empty() ? capability("clear") : "";
  append_reset(clear_on_exit_);
  g_reset_fd = opt_.out_fd;
  g_modes_fd = opt_.in_fd;
}

// A crash or the program's end gives the terminal back through this one.
void Ncurses::become_active() {
  for (int i = 0; i < kCrashCount; ++i) install(kCrashSignals[i], on_crash, &g_old_crash[i]);
  g_active = this;
  rt::at_exit_terminal(shutdown_active);
}

// A blank screen, the title saved and the extended keys asked for.
void Ncurses::first_update() {
  werase(stdscr);
  curs_set(0);
  wrefresh(stdscr);  // flushes curses' output, so the next write cannot split a sequence
  if (title_restore_ == kTitlePop) write_out(opt_.out_fd, kTitlePush);
  if (key_reporting_) {
    write_out(opt_.out_fd, kKeysOn);
    clearok(curscr, TRUE);  // whatever a terminal made of it is cleared by the first update
  }
}

std::string Ncurses::start() {
  if (started_) return "";
  if (std::string why = refusal(); !why.empty()) return why;
  g_have_modes = tcgetattr(opt_.in_fd, &g_saved_modes) == 0;
  FILE *fin = nullptr, *fout = nullptr;
  if (std::string why = open_streams(opt_.in_fd, opt_.out_fd, &fin, &fout); !why.empty())
    return why;
  if (opt_.handle_signals) install_stop_handlers();
  if (!start_curses(fin, fout)) {
    std::fclose(fin);
    std::fclose(fout);
    if (opt_.handle_signals) restore_stop_handlers();
    return unusable_type(opt_.term);
  }
  set_input_modes(opt_.in_fd);
  set_up_colours();
  load_terminfo_keys(&decoder_);
  xterm_like_ = xterm_like(opt_.term);
  key_reporting_ = xterm_like_;
  set_up_title();
  prepare_reset();
  if (opt_.handle_signals) become_active();
  first_update();
  cursor_state_ = 0;
  shown_valid_ = false;
  started_ = true;
  return "";
}

void Ncurses::shutdown() {
  if (!started_) return;
  started_ = false;
  set_term(static_cast<SCREEN*>(sp_));
  if (key_reporting_) write_out(opt_.out_fd, kKeysOff);  // curses has nothing buffered now
  // The title stack is popped as it was pushed; a status line is put away
  // only if it was used.
  if (title_restore_ == kTitlePop || !title_shown_.empty()) write_out(opt_.out_fd, title_restore_);
  curs_set(1);
  endwin();
  write_out(opt_.out_fd, clear_on_exit_);  // endwin has flushed
  delscreen(static_cast<SCREEN*>(sp_));
  sp_ = nullptr;
  std::fclose(static_cast<FILE*>(in_file_));
  std::fclose(static_cast<FILE*>(out_file_));
  in_file_ = out_file_ = nullptr;
  if (g_active == this) {
    for (int i = 0; i < kCrashCount; ++i) sigaction(kCrashSignals[i], &g_old_crash[i], nullptr);
    restore_stop_handlers();
    g_reset_fd = -1;
    g_active = nullptr;
  }
}

bool Ncurses::fits() const { return LINES >= kRows && COLS >= kCols; }

int Ncurses::attr_of(unsigned hue, bool selected, short* pair) const {
  int fg = static_cast<int>(hue & 15U), bg = static_cast<int>((hue >> 4) & 15U);
  if (colours16_) {
    *pair = static_cast<short>(1 + curses_colour(bg) * 16 + curses_colour(fg));
    return A_NORMAL;
  }
  if (colours8_) {
    *pair = static_cast<short>(curses_colour(bg & 7) * 8 + (curses_colour(fg & 7) ^ 7));
    return (fg & 8) ? A_BOLD : A_NORMAL;
  }
  *pair = 0;
  return monochrome(hue, selected);
}

void Ncurses::draw_cell(int r, int c, const Cell& cell) {
  wchar_t wc[2] = {static_cast<wchar_t>(rt::cp437_to_unicode(cell.ch)), 0};
  short pair = 0;
  attr_t a = static_cast<attr_t>(attr_of(cell.hue, cell.selected, &pair));
  cchar_t cc;
  setcchar(&cc, wc, a, pair, nullptr);
  mvwadd_wch(stdscr, r, c, &cc);  // ERR at the bottom-right corner: the cell is drawn all the same
}

void Ncurses::show_too_small() {
  // Many terminals grow on xterm's window-size request; asked once, so that
  // an operator who made it smaller again is not overruled. Curses holds
  // nothing unsent here: every update ends with a refresh.
  if (xterm_like_ && !asked_size_) write_out(opt_.out_fd, "\033[8;25;80t");
  asked_size_ = true;
  werase(stdscr);
  wattrset(stdscr, A_NORMAL);
  char now[64];
  std::snprintf(now, sizeof now, "(it is %dx%d now)", COLS, LINES);
  const char* lines[] = {"Please make this terminal", "80 columns by 25 rows", now};
  int top = LINES > 3 ? (LINES - 3) / 2 : 0;
  for (int i = 0; i < 3 && top + i < LINES; ++i) {
    int len = static_cast<int>(std::strlen(lines[i]));
    int col = COLS > len ? (COLS - len) / 2 : 0;
    mvwaddnstr(stdscr, top + i, col, lines[i], COLS - col);
  }
  if (cursor_state_ != 0) curs_set(0);
  cursor_state_ = 0;
  shown_valid_ = false;
  wrefresh(stdscr);
}

void Ncurses::draw() {
  if (!started_) return;
  if (!fits()) {
    show_too_small();
    return;
  }
  if (!shown_valid_) werase(stdscr);
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c)
      if (!shown_valid_ || !(want_.cells[r][c] == shown_.cells[r][c]))
        draw_cell(r, c, want_.cells[r][c]);
  shown_ = want_;
  shown_valid_ = true;
  int cursor = want_.cursor_row > 0 ? 1 : 0;
  if (cursor != cursor_state_) curs_set(cursor);
  cursor_state_ = cursor;
  // A hidden cursor still moves to the selection: screen readers follow it.
  if (cursor)
    wmove(stdscr, want_.cursor_row - 1, want_.cursor_col - 1);
  else if (want_.focus_row > 0)
    wmove(stdscr, want_.focus_row - 1, want_.focus_col - 1);
  wrefresh(stdscr);
  show_title();
}

void Ncurses::show_title() {
  if (title_start_.empty() || want_.title.empty() || want_.title == title_shown_) return;
  std::string seq = title_start_;
  for (char ch : want_.title)
    if (static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7f) seq += ch;
  seq += title_end_;
  write_out(opt_.out_fd, seq);  // after the refresh: curses holds nothing unsent
  title_shown_ = want_.title;
}

void Ncurses::check_signals() {
  if (g_active != this) return;
  if (int sig = g_stop_signal) {
    g_stop_signal = 0;
    rt::end_program(128 + sig);
  }
  if (g_resized) {
    g_resized = 0;
    struct winsize ws;
    if (ioctl(opt_.out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
      resize_term(ws.ws_row, ws.ws_col);
    clearok(curscr, TRUE);
    shown_valid_ = false;
    draw();
  }
}

void Ncurses::present(const Frame& frame) {
  if (!started_) return;
  check_signals();
  want_ = frame;
  draw();
}

Ncurses::Fill Ncurses::fill(int timeout_ms) {
  struct pollfd p = {opt_.in_fd, POLLIN, 0};
  int n = poll(&p, 1, timeout_ms);
  if (n < 0) return errno == EINTR ? Fill::kInterrupted : Fill::kClosed;
  if (n == 0) return Fill::kTimeout;
  char buf[256];
  ssize_t got = read(opt_.in_fd, buf, sizeof buf);
  if (got < 0) return errno == EINTR || errno == EAGAIN ? Fill::kInterrupted : Fill::kClosed;
  if (got == 0) return Fill::kClosed;
  input_.append(buf, static_cast<std::size_t>(got));
  return Fill::kData;
}

void Ncurses::input_closed() {
  // The terminal has gone (hangup without the signal): end as on SIGHUP.
  if (g_active == this) rt::end_program(128 + SIGHUP);
}

int Ncurses::read_key() {
  for (;;) {
    check_signals();
    if (!input_.empty()) {
      Decoded d = decoder_.decode(input_, false);
      if (d.kind == Decoded::kNeedMore) {
        int wait = input_.size() == 1 ? kEscDelayMs : kSequenceMs;
        Fill f = fill(wait);
        if (f == Fill::kData || f == Fill::kInterrupted) continue;
        d = decoder_.decode(input_, true);
      }
      input_.erase(0, d.used);
      // While the terminal is too small the operator sees only the request
      // to enlarge it: a key acting on the hidden screen (Enter on a delete's
      // pause) would act blind, so it is refused like an unknown one. Esc and
      // Ctrl-C there are the way out for one who cannot enlarge it.
      if (d.kind == Decoded::kKey && fits()) return d.key;
      refuse(d);
      continue;
    }
    if (fill(kPollMs) == Fill::kClosed) {
      input_closed();
      return keys::kCtrlEsc;  // no terminal to read from: leave every screen
    }
  }
}

bool Ncurses::key_waiting() {
  if (!started_) return false;
  check_signals();
  while (fill(0) == Fill::kData) {
  }
  while (!input_.empty()) {
    Decoded d = decoder_.decode(input_, false);
    if (d.kind == Decoded::kNeedMore || (d.kind == Decoded::kKey && fits())) return true;
    input_.erase(0, d.used);
    refuse(d);
  }
  return false;
}

void Ncurses::refuse(const Decoded& d) {
  if (d.kind == Decoded::kKey && !fits() && (d.key == keys::kEsc || d.key == keys::kCtrlC) &&
      g_active == this)
    rt::end_program(1, "tarven: the screen needs a terminal of 80 columns by 25 rows");
  if (d.kind != Decoded::kIgnore) beep();
}

void Ncurses::beep() {
  if (started_) ::beep();
}

}  // namespace term
