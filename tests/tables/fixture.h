// Shared fixture of the table tests: a harness session whose terminal keeps
// the screen shown at each key read, so that a test sees the table while it
// was open.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "runtime/term/scripted.h"
#include "tests/support/harness.h"
#include "tests/support/seed.h"

namespace tables_test {

// Key scripts: a key n times; parts joined; the keys typing a text.
std::vector<int> repeat(int key, int n);
std::vector<int> cat(std::initializer_list<std::vector<int>> parts);
std::vector<int> text_keys(const std::string& s);

// The page as the operator sees it after the movement keys `keys` (Up,
// Down, PgUp, PgDn, Ctrl-PgUp, Ctrl-PgDn, Home, End, Tab, Shift-Tab) on a
// list of `records` records and `count` rows opened on its first page: the
// number of the record on the top row and the bar's row.
struct PageModel {
  int first = 1, bar = 1;
};
PageModel page_after(const std::vector<int>& keys, int records, int count);
// One movement key on the page `m`.
void page_step(PageModel& m, int key, int records, int count);
// A random script of `n` movement keys from `seed`.
std::vector<int> random_moves(unsigned& seed, int n);
// The codes of a key script, for a failure message.
std::string key_list(const std::vector<int>& keys);

class TablesTest : public ::testing::Test {
 protected:
  TablesTest();
  // A new session: empty files, globals reset.
  void restart();

  // Runs `proc` with `keys` (and the fallback Ctrl-Esc should it read on).
  // last() is the screen when the first fallback key was read, i.e. after
  // every scripted key; the table must not have left before it.
  void run(void (*proc)(), std::initializer_list<int> keys);
  void run(void (*proc)(), const std::vector<int>& keys);
  const term::Frame& last();

  // Screen text and hue of a screen cell range on `frame` (1-based).
  static std::string text(const term::Frame& f, int row, int col, int width);
  static std::uint8_t hue(const term::Frame& f, int row, int col);
  // The screen row holding the bar (hue 0x71 at `col`) among rows
  // top..top+rows-1, as a list row (1-based); 0 when none.
  static int bar_row(const term::Frame& f, int top, int rows, int col);

  // n agencies "A01".."Ann" named "Agency 01".. in key order.
  static void add_agencies(int n);
  static std::string agency_code(int i);
  // TBLAGENCY's list: the code on each of its 16 rows ("" for a blank row),
  // the codes of agencies first..first+n-1 laid out the same way, and the
  // row of its bar.
  static std::vector<std::string> agency_rows(const term::Frame& f);
  static std::vector<std::string> agency_page(int first, int n);
  static int agency_bar(const term::Frame& f);

  term::Scripted& term() { return session_->term(); }
  // The screen at the i-th key read of the last run (0 = before its first
  // key), and how many keys that run read.
  const term::Frame& screen_at(std::size_t i) { return term().frames().at(base_ + i); }
  std::size_t reads() { return term().frames().size() - base_; }

  std::unique_ptr<harness::Session> session_;
  std::size_t keys_ = 0, base_ = 0;
};

}  // namespace tables_test
