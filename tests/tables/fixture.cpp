/*
 * Drives a table procedure with scripted keys and reads back the screens it showed, so that tests
 * can compare them with expected pages. run() queues the keys, calls the procedure and notes in
 * base_ and keys_ where its frames begin and how many keys were scripted; last() depends on both.
 * The page functions model list movement without a session, which gives random key walks something
 * to be checked against.
 */
#include "tests/tables/fixture.h"

#include <algorithm>
#include <cstdio>

#include "data/globals.h"
#include "runtime/screen/screen.h"
#include "runtime/store/store.h"
#include "runtime/term/keys.h"

namespace tables_test {

std::vector<int> repeat(int key, int n) {
  return std::vector<int>(static_cast<std::size_t>(n), key);
}

std::vector<int> cat(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::vector<int> text_keys(const std::string& s) {
  std::vector<int> out;
  // The cast keeps codes above 127 positive where plain char is signed.
  for (char ch : s) out.push_back(static_cast<unsigned char>(ch));
  return out;
}

TablesTest::TablesTest() { restart(); }

void TablesTest::restart() {
  // The old session goes before the new one is built; assigning directly would build the second
  // while the first still existed.
  session_.reset();
  session_ = std::make_unique<harness::Session>();
}

void TablesTest::run(void (*proc)(), std::initializer_list<int> keys) {
  run(proc, std::vector<int>(keys));
}

void TablesTest::run(void (*proc)(), const std::vector<int>& keys) {
  term().record_frames(true);
  // Frames recorded before this point belong to earlier runs and are skipped.
  base_ = term().frames().size();
  for (int k : keys) term().push(k);
  keys_ = keys.size();
  proc();
  ASSERT_EQ(term().pending(), 0u) << "the table left before its keys ran out";
}

const term::Frame& TablesTest::last() {
  EXPECT_GT(reads(), keys_) << "the table left before the fallback key";
  // Frame keys_ follows the last scripted key: with two keys, frames 0 and 1 are those shown as
  // they were read and frame 2 comes after both. Had the table read only twice, the check above
  // fails and the index drops to 1.
  return screen_at(std::min(keys_, reads() - 1));
}

std::string TablesTest::text(const term::Frame& f, int row, int col, int width) {
  std::string s;
  for (int c = col; c < col + width; ++c) s += static_cast<char>(f.cells[row - 1][c - 1].ch);
  return s;
}

std::uint8_t TablesTest::hue(const term::Frame& f, int row, int col) {
  return f.cells[row - 1][col - 1].hue;
}

int TablesTest::bar_row(const term::Frame& f, int top, int rows, int col) {
  for (int r = 0; r < rows; ++r)
    if (hue(f, top + r, col) == 0x71) return r + 1;
  return 0;
}

std::string TablesTest::agency_code(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "A%02d", i);
  return buf;
}

void TablesTest::add_agencies(int n) {
  // Added in reverse so that key order and record-number order differ.
  for (int i = n; i >= 1; --i)
    seed::agency({.code = agency_code(i), .name = "Agency " + agency_code(i).substr(1)});
}

// TBLAGENCY: list rows are screen rows 6-21, the code at screen column 19,
// the bar from column 18.
std::vector<std::string> TablesTest::agency_rows(const term::Frame& f) {
  std::vector<std::string> out;
  for (int r = 0; r < 16; ++r) {
    std::string c = text(f, 6 + r, 19, 3);
    out.push_back(c == "   " ? "" : c);
  }
  return out;
}

std::vector<std::string> TablesTest::agency_page(int first, int n) {
  std::vector<std::string> out;
  out.reserve(16);
  for (int i = 0; i < 16; ++i) out.push_back(i < n ? agency_code(first + i) : "");
  return out;
}

int TablesTest::agency_bar(const term::Frame& f) { return bar_row(f, 6, 16, 18); }

void page_step(PageModel& m, int k, int records, int count) {
  using namespace keys;
  const int n = std::min(records, count);
  switch (k) {
    // At the foot of a full page Down scrolls by one record, while Tab stays put.
    case kDown:
    case kTab:
      if (m.bar < n)
        ++m.bar;
      else if (n < count)
        m.bar = 1;  // off a short page: the bar starts again on row 1
      else if (k == kDown && m.first + count <= records)
        ++m.first;
      break;
    case kUp:
      if (m.bar > 1)
        --m.bar;
      else if (m.first > 1)
        --m.first;
      break;
    case kShiftTab:
      if (m.bar > 1) --m.bar;
      break;
    case kPgDn:
      // Paging stops at the last full page and leaves the bar's row alone: with 40 records and 16
      // rows, first goes 1, 17, 25 and stays there. The outer max holds it at 1 when the list is
      // shorter than a page.
      m.first = std::max(1, std::min(m.first + count, records - count + 1));
      break;
    case kPgUp:
      m.first = std::max(m.first - count, 1);
      break;
    case kCtrlPgDn:
      m.first = std::max(records - count + 1, 1);
      m.bar = n;
      break;
    case kCtrlPgUp:
      m.first = m.bar = 1;
      break;
    case kHome:
      m.bar = 1;
      break;
    case kEnd:
      m.bar = n;
      break;
  }
}

PageModel page_after(const std::vector<int>& keys, int records, int count) {
  PageModel m;
  for (int k : keys) page_step(m, k, records, count);
  return m;
}

std::string key_list(const std::vector<int>& keys) {
  std::string s = "keys:";
  for (int k : keys) s += " " + std::to_string(k);
  return s;
}

std::vector<int> random_moves(unsigned& seed, int n) {
  using namespace keys;
  static const int moves[] = {kDown,     kUp,   kPgDn, kPgUp, kCtrlPgDn,
                              kCtrlPgUp, kHome, kEnd,  kTab,  kShiftTab};
  std::vector<int> out;
  for (int i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    // The low bits of such a generator repeat quickly, so higher ones pick the move. The seed goes
    // back to the caller, and the next call continues the sequence.
    out.push_back(moves[(seed >> 16) % 10]);
  }
  return out;
}

}  // namespace tables_test
