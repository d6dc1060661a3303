#include "tests/tables/fixture.h"

#include <algorithm>
#include <cstdio>

#include "data/globals.h"
#include "runtime/screen/screen.h"
#include "runtime/store/store.h"

namespace tables_test {

TablesTest::TablesTest() { restart(); }

void TablesTest::restart() {
  session_.reset();
  session_ = std::make_unique<harness::Session>();
}

void TablesTest::run(void (*proc)(), std::initializer_list<int> keys) {
  run(proc, std::vector<int>(keys));
}

void TablesTest::run(void (*proc)(), const std::vector<int>& keys) {
  term().record_frames(true);
  base_ = term().frames().size();
  for (int k : keys) term().push(k);
  keys_ = keys.size();
  proc();
  ASSERT_EQ(term().pending(), 0u) << "the table left before its keys ran out";
}

const term::Frame& TablesTest::last() {
  EXPECT_GT(reads(), keys_) << "the table left before the fallback key";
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

namespace {
void must_add(store::File& f) { ASSERT_EQ(store::add(f), 0) << store::error(); }
}  // namespace

void TablesTest::add_agency(const std::string& code, const std::string& name) {
  store::clear(AGENCY);
  AGY.AGENCYCODE = code;
  AGY.AGENCYNAME = name;
  must_add(AGENCY);
}

void TablesTest::add_location(const std::string& code, const std::string& name) {
  store::clear(LOCATION);
  LOC.LOCATIONCODE = code;
  LOC.LOCATION = name;
  must_add(LOCATION);
}

void TablesTest::add_branch(const std::string& agency, const std::string& location) {
  store::clear(BRANCH);
  BRA.AGENCYCODE = agency;
  BRA.LOCATIONCDE = location;
  must_add(BRANCH);
}

void TablesTest::add_staff(const std::string& agency, const std::string& branch,
                           const std::string& initials, const std::string& name) {
  store::clear(STAFF);
  STA.AGENCYCODE = agency;
  STA.BRANCHCODE = branch;
  STA.INITIALS = initials;
  STA.STAFFNAME = name;
  must_add(STAFF);
}

void TablesTest::add_contact(const std::string& agency, const std::string& location,
                             std::int32_t date, const std::string& staff, const std::string& info,
                             const std::string& notify) {
  store::clear(CONTACT);
  CON.AGENCYCODE = agency;
  CON.LOCATIONCODE = location;
  CON.CNTCTDATE = date;
  CON.STAFFCODE = staff;
  CON.INFO = info;
  CON.NOTIFY = notify;
  CON.PRINT = "Y";
  must_add(CONTACT);
}

std::string TablesTest::agency_code(int i) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "A%02d", i);
  return buf;
}

void TablesTest::add_agencies(int n) {
  // Added in reverse so that key order and record-number order differ.
  for (int i = n; i >= 1; --i) add_agency(agency_code(i), "Agency " + agency_code(i).substr(1));
}

}  // namespace tables_test
