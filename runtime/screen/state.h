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
inline State& state() { return g_state; }

}  // namespace screen::detail
