// Helpers for driving a form on the scripted terminal.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/screen/screen.h"
#include "runtime/term/scripted.h"

namespace formtest {

// `text` centred in the 30 characters of a form's message line, an odd
// spare blank on the left.
inline std::string centred(const std::string& text) {
  std::size_t spare = 30 - text.size();
  return std::string(spare - spare / 2, ' ') + text + std::string(spare / 2, ' ');
}

// What the terminal showed when the last key was read: `width` characters
// from screen row r, column c.
inline std::string shown(const term::Scripted& t, int r, int c, int width) {
  return t.row(r).substr(static_cast<std::size_t>(c - 1), static_cast<std::size_t>(width));
}

// True if some frame recorded at a key read (record_frames) showed `text`.
inline bool ever_shown(const term::Scripted& t, const std::string& text) {
  for (const term::Frame& f : t.frames())
    for (const auto& cells : f.cells) {
      std::string row;
      for (const term::Cell& c : cells) row += static_cast<char>(c.ch);
      if (row.find(text) != std::string::npos) return true;
    }
  return false;
}

// Where the cursor stood when the last key was read.
inline void expect_cursor(const term::Scripted& t, int row, int col) {
  EXPECT_EQ(t.shown().cursor_row, row);
  EXPECT_EQ(t.shown().cursor_col, col);
}

// The session's script, with actions run just before given keys (counted
// from 1) are handed out: a change made to the files while a form waits.
class Hooked : public term::Backend {
 public:
  explicit Hooked(term::Scripted& inner) : inner_(inner) { screen::attach(this); }
  ~Hooked() override { screen::attach(&inner_); }
  void at(int key, std::function<void()> action) { actions_.push_back({key, std::move(action)}); }
  void present(const term::Frame& f) override { inner_.present(f); }
  int read_key() override {
    ++reads_;
    for (const auto& a : actions_)
      if (a.key == reads_) a.run();
    return inner_.read_key();
  }
  bool key_waiting() override { return inner_.key_waiting(); }
  void beep() override { inner_.beep(); }
  void shutdown() override {}

 private:
  struct Action {
    int key;
    std::function<void()> run;
  };
  term::Scripted& inner_;
  std::vector<Action> actions_;
  int reads_ = 0;
};

}  // namespace formtest
