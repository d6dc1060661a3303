// What the screen layer needs of a terminal: show a 25x80 cell buffer, read
// keys, tell whether a key is waiting, sound the bell. The real back end is
// ncurses (ncurses_backend.h); tests use the scripted one (scripted.h).
#pragma once

#include <cstdint>
#include <string>

namespace term {

constexpr int kRows = 25;
constexpr int kCols = 80;

// One screen cell: a code page 437 byte and a PC attribute
// (16 x background + foreground). `selected` marks the cells of the current
// selection (a list's bar, a menu's highlighted choice), which colours show
// by their hue alone and a terminal without colours shows reversed.
struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t hue = 0x07;
  bool selected = false;
  bool operator==(const Cell&) const = default;
};

struct Frame {
  Cell cells[kRows][kCols];
  int cursor_row = 0;  // 1-based; 0 = cursor off
  int cursor_col = 0;
  // Where the terminal's cursor stands while it is off (1-based; 0: no
  // place): on the selection, so that a screen reader following the cursor
  // reads it.
  int focus_row = 0;
  int focus_col = 0;
  // The terminal window's title (UTF-8); "" leaves the title alone.
  std::string title;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Make the terminal show `frame` (draw only what changed).
  virtual void present(const Frame& frame) = 0;
  // Block until a key arrives; returns its code (runtime/term/keys.h).
  virtual int read_key() = 0;
  // True if a key can be read without waiting.
  virtual bool key_waiting() = 0;
  virtual void beep() = 0;
  // Give the terminal back (idempotent).
  virtual void shutdown() = 0;
};

}  // namespace term
