// A screen attached to a scripted terminal with a fixed clock: no files.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "runtime/clock.h"
#include "runtime/screen/screen.h"
#include "runtime/term/scripted.h"
#include "runtime/types.h"

namespace screen_test {

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    screen::attach(&term);
    screen::reset();
    rt::set_today(dates::day_number(2026, 12, 22));
  }
  void TearDown() override {
    screen::reset();
    screen::attach(nullptr);
    rt::set_today(0);
  }
  // Screen text at (r, c) of `width` characters, from the cell buffer.
  static std::string text(int r, int c, int width) {
    std::string s;
    for (int k = 0; k < width; ++k)
      s += static_cast<char>(screen::frame().cells[r - 1][c - 1 + k].ch);
    return s;
  }
  static std::uint8_t hue(int r, int c) { return screen::frame().cells[r - 1][c - 1].hue; }
  // The first cell where the screen differs from `f`, as "row,col"; empty
  // when they are the same.
  static std::string differs_from(const term::Frame& f) {
    for (int r = 0; r < term::kRows; ++r)
      for (int c = 0; c < term::kCols; ++c)
        if (!(screen::frame().cells[r][c] == f.cells[r][c]))
          return std::to_string(r + 1) + "," + std::to_string(c + 1);
    return "";
  }
  // True if `what` stood on the screen at some key read since the terminal
  // began recording frames.
  bool seen(const std::string& what) const {
    for (const term::Frame& f : term.frames()) {
      std::string all;
      for (int r = 0; r < term::kRows; ++r) {
        for (int c = 0; c < term::kCols; ++c) all += static_cast<char>(f.cells[r][c].ch);
        all += '\n';
      }
      if (all.find(what) != std::string::npos) return true;
    }
    return false;
  }
  // The usual start of a screen procedure's loop.
  static void standard_alerts() {
    screen::alert();
    screen::alert(keys::kCtrlEsc);
    screen::alert(keys::kCtrlEnter);
  }

  term::Scripted term;
};

}  // namespace screen_test
