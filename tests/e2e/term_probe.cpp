// A test program for the real back end: draws a framed, coloured window and
// all 256 code page 437 bytes, then shows the code of every key it reads.
// Ctrl-Q ends it. With PROBE_EXIT_FILE set, the program's end (by any path
// through rt::end_program) writes the word "ended" there.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/fatal.h"
#include "runtime/term/keys.h"
#include "runtime/term/ncurses_backend.h"

namespace {

term::Frame g_frame;

void put(int row, int col, const char* text, std::uint8_t hue) {
  for (int c = col; *text && c <= term::kCols; ++c, ++text)
    g_frame.cells[row - 1][c - 1] = {static_cast<std::uint8_t>(*text), hue};
}

void fill(int row, int col, int cols, std::uint8_t ch, std::uint8_t hue) {
  for (int c = col; c < col + cols; ++c) g_frame.cells[row - 1][c - 1] = {ch, hue};
}

// A double box with a single separator, the way the program's windows look.
void draw_window() {
  const int top = 1, left = 1, rows = 12, cols = 60;
  for (int r = top; r < top + rows; ++r) fill(r, left, cols, ' ', 0x17);
  fill(top, left + 1, cols - 2, 0xcd, 0x17);
  fill(top + rows - 1, left + 1, cols - 2, 0xcd, 0x17);
  for (int r = top + 1; r < top + rows - 1; ++r) {
    g_frame.cells[r - 1][left - 1] = {0xba, 0x17};
    g_frame.cells[r - 1][left + cols - 2] = {0xba, 0x17};
  }
  g_frame.cells[top - 1][left - 1] = {0xc9, 0x17};
  g_frame.cells[top - 1][left + cols - 2] = {0xbb, 0x17};
  g_frame.cells[top + rows - 2][left - 1] = {0xc8, 0x17};
  g_frame.cells[top + rows - 2][left + cols - 2] = {0xbc, 0x17};
  fill(4, left + 1, cols - 2, 0xc4, 0x17);
  g_frame.cells[3][left - 1] = {0xc7, 0x17};
  g_frame.cells[3][left + cols - 2] = {0xb6, 0x17};
  put(2, 3, "Terminal probe", 0x1e);
  fill(6, 2, 40, ' ', 0x71);
  put(6, 3, "Selector bar", 0x71);
  put(8, 3, "Warning text", 0x4e);
  for (int b = 0; b < 256; ++b)
    g_frame.cells[16 + b / 64][8 + b % 64] = {static_cast<std::uint8_t>(b), 0x07};
  for (int r = 17; r <= 20; ++r) put(r, 74, "|", 0x07);
}

void mark_exit() {
  if (const char* path = std::getenv("PROBE_EXIT_FILE")) {
    if (FILE* f = std::fopen(path, "w")) {
      std::fputs("ended\n", f);
      std::fclose(f);
    }
  }
}

}  // namespace

int main() {
  rt::at_exit(mark_exit);  // runs after the terminal is restored
  term::Ncurses nc;
  std::string error = nc.start();
  if (!error.empty()) {
    std::fprintf(stderr, "term_probe: %s\n", error.c_str());
    return 2;
  }
  draw_window();
  std::string history;
  for (int n = 1;; ++n) {
    nc.present(g_frame);
    int key = nc.read_key();
    if (key == keys::kCtrlQ) break;
    char line[80];
    std::snprintf(line, sizeof line, "#%d key %d   ", n, key);
    fill(14, 1, 80, ' ', 0x07);
    put(14, 1, line, 0x07);
    history += std::to_string(key) + " ";
    if (history.size() > 78) history.erase(0, history.find(' ', history.size() - 78) + 1);
    fill(15, 1, 80, ' ', 0x07);
    put(15, 1, history.c_str(), 0x07);
  }
  rt::end_program(0);
}
