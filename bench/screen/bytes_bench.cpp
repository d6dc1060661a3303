// Bytes the real back end sends the terminal per keystroke on a browse list:
// a one-row scroll, a page change and a move of the bar, against a full
// repaint of the same screen. The terminal is a file with a fixed type, so
// the figures are exact and repeatable.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "runtime/term/ncurses_backend.h"

namespace {

constexpr int kListRows = 16, kListCols = 50;
constexpr int kTop = 5, kLeft = 16;  // screen row / column of the first list cell
constexpr int kRecords = 1000;

void text(term::Frame& f, int row, int col, const char* s, std::uint8_t hue) {
  for (; *s && col <= term::kCols; ++s, ++col)
    f.cells[row - 1][col - 1] = {static_cast<std::uint8_t>(*s), hue};
}

void box(term::Frame& f, int row, int col, int rows, int cols, std::uint8_t hue) {
  for (int r = row; r < row + rows; ++r)
    for (int c = col; c < col + cols; ++c) {
      std::uint8_t ch = ' ';
      bool top = r == row, bottom = r == row + rows - 1, left = c == col,
           right = c == col + cols - 1;
      if ((top || bottom) && !(left || right)) ch = 0xcd;
      if ((left || right) && !(top || bottom)) ch = 0xba;
      if (top && left) ch = 0xc9;
      if (top && right) ch = 0xbb;
      if (bottom && left) ch = 0xc8;
      if (bottom && right) ch = 0xbc;
      f.cells[r - 1][c - 1] = {ch, hue};
    }
}

// Records unlike their neighbours, as real names are: a scroll then changes
// nearly every character of every list row.
unsigned mix(unsigned n) {
  n ^= n >> 16;
  n *= 0x45d9f3bu;
  n ^= n >> 16;
  return n;
}
std::string code(int n) {
  std::string c;
  for (unsigned h = mix(n * 7 + 1), i = 0; i < 5; ++i, h /= 26)
    c += static_cast<char>('A' + h % 26);
  return c;
}
std::string name(int n) {
  static const char* kWords[] = {"Northern", "Housing",  "Trust", "Council", "Services", "Advice",
                                 "Centre",   "Regional", "Care",  "Office",  "Support",  "Welfare",
                                 "Agency",   "County",   "Legal", "Family",  "Health",   "Works"};
  std::string s;
  for (unsigned h = mix(n * 13 + 5), i = 0; i < 3; ++i, h /= 18)
    s += std::string(kWords[h % 18]) + " ";
  return s;
}

// The main menu behind, a table window over it, `top` the first record shown
// and `bar` the highlighted list row (0-based).
term::Frame browse(int top, int bar) {
  term::Frame f;
  box(f, 1, 1, 25, 80, 0x17);
  text(f, 2, 30, "Harrowdale : Main Menu", 0x1e);
  box(f, kTop - 2, kLeft - 1, kListRows + 4, kListCols + 2, 0x17);
  text(f, kTop - 1, kLeft + 2, "Code   Name                          Rating", 0x1e);
  for (int i = 0; i < kListRows; ++i) {
    char line[kListCols + 1];
    int n = (top + i) % kRecords;
    std::snprintf(line, sizeof line, " %-6s %-28.28s  %c     ", code(n).c_str(), name(n).c_str(),
                  "ABC"[n % 3]);
    std::uint8_t hue = i == bar ? 0x71 : 0x17;
    for (int c = 0; c < kListCols; ++c)
      f.cells[kTop + i - 1][kLeft + c - 1] = {
          static_cast<std::uint8_t>(c < static_cast<int>(std::strlen(line)) ? line[c] : ' '), hue};
  }
  text(f, kTop + kListRows, kLeft + 1, "Ins Add  Enter Change  Del Delete  Esc Leave", 0x17);
  return f;
}

class Meter {
 public:
  explicit Meter(const char* term_type) {
    path_ = (std::filesystem::temp_directory_path() / "bytes_bench_XXXXXX").string();
    fd_ = mkstemp(path_.data());
    if (pipe(keys_) != 0) std::exit(1);
    term::Ncurses::Options o;
    o.in_fd = keys_[0];
    o.out_fd = fd_;
    o.term = term_type;
    o.require_tty = false;
    o.handle_signals = false;
    nc_ = new term::Ncurses(o);
    std::string err = nc_->start();
    if (!err.empty()) {
      std::fprintf(stderr, "bytes_bench: %s\n", err.c_str());
      std::exit(1);
    }
    taken();
  }
  ~Meter() {
    delete nc_;
    close(fd_);
    close(keys_[0]);
    close(keys_[1]);
    unlink(path_.c_str());
  }
  long present(const term::Frame& f) {
    nc_->present(f);
    return taken();
  }

 private:
  long taken() {
    struct stat st;
    fstat(fd_, &st);
    long n = st.st_size - seen_;
    seen_ = st.st_size;
    return n;
  }
  std::string path_;
  int fd_ = -1, keys_[2] = {-1, -1};
  long seen_ = 0;
  term::Ncurses* nc_ = nullptr;
};

struct Figures {
  long full, scroll, page, bar;
};

// Averages over many keystrokes from the same starting screen.
Figures measure(const char* term_type) {
  Figures f{};
  constexpr int kScrolls = 200, kPages = 50, kMoves = 15;
  {
    Meter m(term_type);
    f.full = m.present(browse(0, kListRows - 1));
    long total = 0;
    for (int i = 1; i <= kScrolls; ++i)
      total += m.present(browse(i, kListRows - 1));  // Down at the bottom
    f.scroll = total / kScrolls;
  }
  {
    Meter m(term_type);
    m.present(browse(0, 0));
    long total = 0;
    for (int i = 1; i <= kPages; ++i) total += m.present(browse(i * kListRows, 0));  // PgDn
    f.page = total / kPages;
  }
  {
    Meter m(term_type);
    m.present(browse(0, 0));
    long total = 0;
    for (int i = 1; i <= kMoves; ++i) total += m.present(browse(0, i));  // Down inside the page
    f.bar = total / kMoves;
  }
  return f;
}

}  // namespace

int main() {
  setenv("LC_ALL", "C.UTF-8", 1);
  for (const char* t : {"tmux-256color", "xterm-256color"}) {
    Figures on = measure(t);
    std::printf("terminal: %s (16-row list, %d columns)\n", t, kListCols);
    std::printf("scroll_bytes: %ld bytes\n", on.scroll);
    std::printf("page_bytes: %ld bytes\n", on.page);
    std::printf("bar_move_bytes: %ld bytes\n", on.bar);
    std::printf("full_repaint_bytes: %ld bytes\n", on.full);
    std::printf("scroll_vs_full_repaint: %.3f ratio\n", static_cast<double>(on.scroll) / on.full);
    std::printf("page_vs_full_repaint: %.3f ratio\n", static_cast<double>(on.page) / on.full);
  }
  return 0;
}
