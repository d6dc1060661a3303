// The screen layer's one state: the frame being drawn, the windows open over
// it and the drawing settings. Defined and reset in setup.cpp; nothing
// outside runtime/screen includes this.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "runtime/screen/internal.h"

namespace screen::detail {

struct State {
  term::Frame frame;
  int hue = -1;                             // sethue() override, -1: the cell's own
  std::string title_name;                   // title_from(): the program's name in screen titles
  std::vector<std::unique_ptr<Win>> stack;  // the windows open, the last opened at the back
  Win base;                                 // keycode() and friends with no window open
};

extern State g_state;

inline bool on_screen(int row, int col) {
  return row >= 1 && row <= term::kRows && col >= 1 && col <= term::kCols;
}

// Puts ch in a cell; a hue of -1 keeps the cell's own (and its selection).
// Inline: windows and lists draw a cell at a time.
inline void put(int row, int col, std::uint8_t ch, int hue) {
  if (!on_screen(row, col)) return;
  term::Cell& cell = g_state.frame.cells[row - 1][col - 1];
  cell.ch = ch;
  if (hue >= 0) {
    cell.hue = static_cast<std::uint8_t>(hue);
    cell.selected = false;
  }
}

}  // namespace screen::detail
