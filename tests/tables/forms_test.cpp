// The browse tables with their update forms: adds, changes and deletes seen
// from the list, and the file with no records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/globals.h"
#include "data/procedures.h"
#include "runtime/store/store.h"
#include "runtime/term/keys.h"
#include "tests/tables/fixture.h"

namespace tables_test {
namespace {

using namespace keys;

// The agency form adding `code` named `name`: code, Enter, name, Ctrl-Enter.
std::vector<int> new_agency(const std::string& code, const std::string& name) {
  return cat({text_keys(code), {kEnter}, text_keys(name), {kCtrlEnter}});
}

using TableFormsTest = TablesTest;

TEST_F(TableFormsTest, EmptyFileOpensTheAddFormAtOnce) {
  // Abandoned: the table closes without waiting for another key.
  run(TBLAGENCY, {kEsc});
  EXPECT_EQ(reads(), 1u);
  EXPECT_EQ(ACTIONCODE, 0);
  EXPECT_EQ(session_->row(1), std::string(80, ' '));

  // Completed: a one-row list with the bar on the new record.
  run(TBLAGENCY, new_agency("ABC", "First agency"));
  std::vector<std::string> one = {"ABC"};
  one.resize(16);
  EXPECT_EQ(agency_rows(last()), one);
  EXPECT_EQ(agency_bar(last()), 1);
  EXPECT_EQ(text(last(), 6, 25, 12), "First agency");
  EXPECT_EQ(ACTIONCODE, 0);
}

TEST_F(TableFormsTest, DeletingTheOnlyRecordOffersTheAddForm) {
  add_agencies(1);
  // Deleted: the list is empty, so the add form opens; abandoning it
  // closes the table without another key.
  run(TBLAGENCY, {kDel, kEnter, kEsc});
  EXPECT_EQ(reads(), 3u);
  EXPECT_EQ(session_->row(1), std::string(80, ' '));
  store::clear(AGENCY);
  AGY.AGENCYCODE = agency_code(1);
  EXPECT_NE(store::get(AGENCY, AGENCYKEY), 0);
}

TEST_F(TableFormsTest, ListAfterEachRequest) {
  struct Case {
    const char* what;
    int records;
    std::vector<int> keys;
    std::vector<std::string> page;
    int bar;
  };
  const std::vector<Case> cases = {
      {"add sorting first while the last page is shown", 40,
       cat({{kCtrlPgDn, kIns}, new_agency("A00", "Sorts first")}),
       [] {
         auto p = agency_page(0, 16);
         p[0] = "A00";
         return p;
       }(),
       1},
      {"add near the end: last page, bar on the new record", 40,
       cat({{kIns}, new_agency("A3Z", "Between A39 and A40")}),
       [] {
         auto p = agency_page(26, 14);
         p[14] = "A3Z";
         p[15] = "A40";
         return p;
       }(),
       15},
      {"change: page from the changed record",
       40,
       {kDown, kDown, kDown, kEnter, kCtrlEnter},
       agency_page(4, 16),
       1},
      {"abandoned change leaves the list and bar",
       40,
       {kPgDn, kDown, kDown, kEnter, kEsc},
       agency_page(17, 16),
       3},
      {"Ctrl-Enter on the list changes like Enter",
       40,
       {kDown, kCtrlEnter, kCtrlEnter},
       agency_page(2, 16),
       1},
      {"delete on row 1", 40, {kDel, kEnter}, agency_page(2, 16), 1},
      {"delete on row 5 keeps the bar row",
       40,
       {kDown, kDown, kDown, kDown, kDel, kEnter},
       [] {
         auto p = agency_page(1, 16);  // A05 gone, A17 comes in at the foot
         p.erase(p.begin() + 4);
         p.push_back(agency_code(17));
         return p;
       }(),
       5},
      {"delete the last record from row 16 of the last page",
       40,
       {kCtrlPgDn, kDel, kEnter},
       agency_page(24, 16),
       16},
      {"delete the fifth and last of five", 5, cat({repeat(kDown, 4), {kDel, kEnter}}),
       agency_page(1, 4), 1},
      {"abandoned delete", 5, {kDown, kDel, kEsc}, agency_page(1, 5), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restart();
    add_agencies(c.records);
    run(TBLAGENCY, c.keys);
    EXPECT_EQ(agency_rows(last()), c.page);
    EXPECT_EQ(agency_bar(last()), c.bar);
    EXPECT_EQ(ACTIONCODE, 0);
  }
}

TEST_F(TableFormsTest, AbandonedChangeLeavesTheScreenAsItWas) {
  add_agencies(40);
  run(TBLAGENCY, {kPgDn, kDown, kEnter, kEsc});
  const term::Frame& before = screen_at(2);  // list shown when Enter was read
  const term::Frame& after = last();
  for (int r = 1; r <= 25; ++r)
    for (int c = 16; c <= 65; ++c) {
      ASSERT_EQ(before.cells[r - 1][c - 1].ch, after.cells[r - 1][c - 1].ch) << r << "," << c;
      ASSERT_EQ(before.cells[r - 1][c - 1].hue, after.cells[r - 1][c - 1].hue) << r << "," << c;
    }
}

TEST_F(TableFormsTest, LocationTableAddsAndDeletes) {
  seed::location({.code = "PA", .name = "Paris"});
  seed::location({.code = "RO", .name = "Rome"});
  // Add LO (the location form: code, name, Ctrl-Enter), then delete RO.
  run(TBLLOCATION, cat({{kIns},
                        text_keys("LO"),
                        {kEnter},
                        text_keys("London"),
                        {kCtrlEnter},
                        {kDown, kDown, kDel, kEnter}}));
  // Location code at screen column 25, name at 32.
  EXPECT_EQ(text(last(), 6, 25, 14), "LO     London ");
  EXPECT_EQ(text(last(), 7, 25, 14), "PA     Paris  ");
  EXPECT_EQ(text(last(), 8, 25, 14), std::string(14, ' '));
  EXPECT_EQ(bar_row(last(), 6, 16, 24), 1);  // row 3 is blank now
}

TEST_F(TableFormsTest, BranchTableAddsWithTheLocationNameAndDeletes) {
  seed::agency({.code = "AAA", .name = "First"});
  seed::agency({.code = "ABC", .name = "Second"});
  seed::location({.code = "LO", .name = "London"});
  seed::location({.code = "PA", .name = "Paris"});
  seed::branch({.agency = "AAA", .location = "LO"});
  seed::branch({.agency = "ZZZ", .location = "LO"});
  // The branch form: agency, branch, rating, telephone, address line 1.
  run(TBLBRANCH, cat({{kIns},
                      text_keys("ABC"),
                      {kEnter},
                      text_keys("PA"),
                      {kEnter, kEnter, kEnter},
                      text_keys("1 High St"),
                      {kCtrlEnter}}));
  // Agency at screen column 25, location code at 31, its name at 37.
  EXPECT_EQ(text(last(), 6, 25, 18), "AAA   LO    London");
  EXPECT_EQ(text(last(), 7, 25, 18), "ABC   PA    Paris ");
  EXPECT_EQ(text(last(), 8, 25, 18), "ZZZ   LO    London");
  EXPECT_EQ(bar_row(last(), 6, 16, 24), 2);  // the last page, bar on the new branch

  run(TBLBRANCH, {kDown, kDel, kEnter});
  EXPECT_EQ(text(last(), 7, 25, 18), "ZZZ   LO    London");
  EXPECT_EQ(text(last(), 8, 25, 18), std::string(18, ' '));
  EXPECT_EQ(bar_row(last(), 6, 16, 24), 2);
}

}  // namespace
}  // namespace tables_test
