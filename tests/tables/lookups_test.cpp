// The lookups: opening on the typed code, picking, leaving without a pick,
// keys that change nothing, and the range of ENQBRANCH and ENQSTAFF.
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

// First screen row of the list and its number of rows, the same in each lookup tested here.
constexpr int kTop = 6, kRows = 16;

// Sets up the state a lookup starts from and reads its list back as text. A test types a code,
// runs the lookup, then checks the rows, the bar and ACTIONCODE, which stays kSelect unless a
// record was picked.
class LookupsTest : public TablesTest {
 protected:
  // As a form leaves things for a lookup: the typed code in the buffer, no
  // current record (its get failed), ACTIONCODE 4.
  static void typed(store::File& f) {
    store::get(f, 0);
    ACTIONCODE = kSelect;
  }
  // The code goes in after the clear, and typed() comes last to leave the file without a current
  // record and the action at kSelect.
  static void type_agency(const std::string& code) {
    store::clear(AGENCY);
    AGY.AGENCYCODE = code;
    typed(AGENCY);
  }
  // The list column at screen column `col`, `width` wide, "" for blank rows
  // at the end dropped.
  static std::vector<std::string> column(const term::Frame& f, int col, int width) {
    std::vector<std::string> out;
    out.reserve(kRows);
    for (int r = 0; r < kRows; ++r) out.push_back(text(f, kTop + r, col, width));
    // Only blank rows at the foot are dropped. One between two records stays in the result, so a
    // gap in the list fails the comparison.
    while (!out.empty() && out.back() == std::string(static_cast<std::size_t>(width), ' '))
      out.pop_back();
    return out;
  }
  // ENQAGENCY: codes at screen column 19, bar from 18.
  static std::vector<std::string> agencies(const term::Frame& f) { return column(f, 19, 3); }
  static int agency_bar(const term::Frame& f) { return bar_row(f, kTop, kRows, 18); }
};

TEST_F(LookupsTest, AgencyOpensOnTheFirstCodeAtOrAfterTheTypedOne) {
  // XY falls between XAA and XZZ, so the lookup has to settle on the third record.
  for (const char* code : {"ABC", "XAA", "XZZ", "ZZZ"}) seed::agency({.code = code, .name = code});
  type_agency("XY");
  run(ENQAGENCY, {});
  // Fewer than 16 from XZZ on: the last page, bar on XZZ.
  EXPECT_EQ(agencies(last()), (std::vector<std::string>{"ABC", "XAA", "XZZ", "ZZZ"}));
  EXPECT_EQ(agency_bar(last()), 3);
  EXPECT_EQ(ACTIONCODE, kSelect);  // left by the fallback Ctrl-Esc: nothing chosen

  // Typed again before each run, since a run may change the buffer, the current record and
  // ACTIONCODE.
  type_agency("XY");
  run(ENQAGENCY, {kEnter});
  EXPECT_EQ(ACTIONCODE, kNoAction);
  EXPECT_EQ(AGY.AGENCYCODE, "XZZ");
  EXPECT_NE(store::pointer(AGENCY), 0);  // the pick is the current record

  for (int leave : {kEsc, kCtrlEsc}) {
    SCOPED_TRACE(leave);
    type_agency("XY");
    run(ENQAGENCY, {kDown, leave});
    EXPECT_EQ(ACTIONCODE, kSelect);
    // One read for Down and one for the leaving key. A third would mean that the table had stayed
    // open until the fallback key.
    EXPECT_EQ(reads(), 2u);  // left on the key itself
  }
}

// In key order the A codes are records 1 to 20 and the Y codes 21 to 40, so the last page of 16
// starts at record 25, which is Y05. Y10 is record 30 with only 11 records from it on, hence the
// last page with the bar on row 30 - 25 + 1 = 6. From Y01, record 21, PgUp goes back 16 to record
// 5, A05, and Up goes back one to A20.
TEST_F(LookupsTest, AgencyOpeningPages) {
  struct Case {
    const char* what;
    const char* typed;
    std::vector<int> keys;
    const char* first;  // top row
    int bar;
  };
  // 20 agencies before XY (A01..A20), 20 after (Y01..Y20).
  for (int i = 1; i <= 20; ++i) {
    seed::agency({.code = agency_code(i), .name = "before"});
    seed::agency({.code = "Y" + agency_code(i).substr(1), .name = "after"});
  }
  const Case cases[] = {
      {"20 after the typed code: page from the first of them", "XY", {}, "Y01", 1},
      {"typed code on file: page from it", "A05", {}, "A05", 1},
      {"near the end: last page, bar on the record", "Y10", {}, "Y05", 6},
      {"after every code: last page, bar on row 1", "ZZZ", {}, "Y05", 1},
      {"before every code: first page", "000", {}, "A01", 1},
      {"paging on from the opened page", "XY", {kPgUp}, "A05", 1},
      {"scrolling back from the opened page", "XY", {kUp}, "A20", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    type_agency(c.typed);
    run(ENQAGENCY, c.keys);
    EXPECT_EQ(text(last(), kTop, 19, 3), c.first);
    // With 40 records a full page is expected in each case, even when the typed code is near or
    // past the end.
    EXPECT_EQ(agencies(last()).size(), 16u);
    EXPECT_EQ(agency_bar(last()), c.bar);
  }
}

TEST_F(LookupsTest, InsDelAndCtrlEnterChangeNothing) {
  add_agencies(30);
  type_agency("A03");
  run(ENQAGENCY, {kDown, kDown, kIns, kDel, kCtrlEnter});
  // Frame 0 is the opening page, frame 2 follows both Downs, and frames 3, 4 and 5 follow Ins, Del
  // and Ctrl-Enter in turn.
  const term::Frame& before = screen_at(2);  // after the two Downs
  for (std::size_t i = 3; i <= 5; ++i) {
    const term::Frame& f = screen_at(i);
    EXPECT_EQ(agencies(f), agencies(before)) << i;
    EXPECT_EQ(agency_bar(f), 3) << i;
  }
  EXPECT_EQ(text(before, kTop, 19, 3), "A03");
  // Ctrl-Enter must not pick the record under the bar, as Enter would.
  EXPECT_EQ(ACTIONCODE, kSelect);
}

// MM is not on file; the next code after it is PA, and the pick must bring in the whole record,
// name included.
TEST_F(LookupsTest, LocationPicksByCode) {
  seed::location({.code = "LO", .name = "London"});
  seed::location({.code = "PA", .name = "Paris"});
  seed::location({.code = "RO", .name = "Rome"});
  store::clear(LOCATION);
  LOC.LOCATIONCODE = "MM";
  typed(LOCATION);
  run(ENQLOCATION, {kEnter});
  EXPECT_EQ(ACTIONCODE, kNoAction);
  EXPECT_EQ(LOC.LOCATIONCODE, "PA");
  EXPECT_EQ(LOC.LOCATION, "Paris");
}

// Puts a short range between two longer ones, so that a lookup running past either end of its
// agency would show foreign rows. Only B1 has a location record, which is why B2 and B3 are
// expected with a blank name.
class RangeTest : public LookupsTest {
 protected:
  // 40 branches of other agencies round the 3 of MMM.
  void SetUp() override {
    seed::location({.code = "B1", .name = "Bristol"});
    for (int i = 1; i <= 20; ++i)
      seed::branch({.agency = "AAA", .location = agency_code(i).substr(1)});
    for (const char* b : {"B1", "B2", "B3"}) seed::branch({.agency = "MMM", .location = b});
    for (int i = 1; i <= 20; ++i)
      seed::branch({.agency = "ZZZ", .location = agency_code(i).substr(1)});
  }
  // The agency is set both in CON and in the branch buffer; the typed location code decides where
  // the list opens.
  void type_branch(const std::string& code) {
    CON.AGENCYCODE = "MMM";
    store::clear(BRANCH);
    BRA.AGENCYCODE = "MMM";
    BRA.LOCATIONCDE = code;
    typed(BRANCH);
  }
  // ENQBRANCH: agency at screen column 25, location at 31, name at 37.
  static std::vector<std::string> branches(const term::Frame& f) { return column(f, 25, 32); }
  static int branch_bar(const term::Frame& f) { return bar_row(f, kTop, kRows, 24); }
};

// Three branches never fill the 16 rows, so the same page is expected after each key and only the
// bar moves. A third Down wraps from row 3 to row 1, and PgDn has no further page to go to.
TEST_F(RangeTest, BranchLookupShowsOnlyTheAgencysBranches) {
  const std::vector<std::string> mmm = {"MMM   B1    Bristol             ",
                                        "MMM   B2                        ",
                                        "MMM   B3                        "};
  struct Case {
    const char* what;
    const char* typed;
    std::vector<int> keys;
    int bar;
  };
  const Case cases[] = {
      {"opening on a blank code", "  ", {}, 1},
      {"opening on B2", "B2", {}, 2},
      {"nothing at or after the typed code: last page, bar on row 1", "ZZ", {}, 1},
      {"PgDn", "  ", {kPgDn}, 1},
      {"PgUp", "  ", {kPgUp}, 1},
      {"Ctrl-PgUp", "B3", {kCtrlPgUp}, 1},
      {"Ctrl-PgDn", "  ", {kCtrlPgDn}, 3},
      {"Down on the third row", "  ", {kDown, kDown, kDown}, 1},
      {"Up on the first row", "  ", {kUp}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    type_branch(c.typed);
    run(ENQBRANCH, c.keys);
    EXPECT_EQ(branches(last()), mmm);
    EXPECT_EQ(branch_bar(last()), c.bar);
    EXPECT_EQ(ACTIONCODE, kSelect);
  }
  type_branch("  ");
  // Opening on a blank code puts the bar on B1, so one Down and Enter pick B2.
  run(ENQBRANCH, {kDown, kEnter});
  EXPECT_EQ(ACTIONCODE, kNoAction);
  EXPECT_EQ(BRA.AGENCYCODE, "MMM");
  EXPECT_EQ(BRA.LOCATIONCDE, "B2");
}

// AAA holds the file's first 20 branches and ZZZ its last 20: the range stops
// at the ends of the file exactly as it stops at another agency's records.
TEST_F(RangeTest, AgenciesAtTheEndsOfTheFile) {
  // Expected rows without the name, such as "ZZZ   05", which is why the list is read only 8
  // columns wide below.
  auto page = [](const char* agency, int first, int n) {
    std::vector<std::string> p;
    for (int i = first; i < first + n; ++i)
      p.push_back(std::string(agency) + "   " + agency_code(i).substr(1));
    return p;
  };
  struct Case {
    const char* what;
    const char* agency;
    const char* typed;
    std::vector<int> keys;
    int first, bar;  // page of 16 from branch `first`, bar row
  };
  // With 20 branches the last page starts at branch 5. Of 25 Downs, 15 take the bar to row 16, 4
  // scroll the page from 1 to 5 and the other 6 do nothing. PgUp from branch 5 stops at 1 and
  // keeps the bar on row 16. After Ctrl-PgDn and Home, 4 of the 8 Ups scroll back to branch 1 and
  // the rest do nothing.
  const Case cases[] = {
      {"last agency: typed after every key of the file", "ZZZ", "ZZ", {}, 5, 1},
      {"last agency: Ctrl-PgDn", "ZZZ", "  ", {kCtrlPgDn}, 5, 16},
      {"last agency: PgDn past the end", "ZZZ", "  ", {kPgDn, kPgDn}, 5, 1},
      {"last agency: Down past its last branch", "ZZZ", "  ", repeat(kDown, 25), 5, 16},
      {"last agency: Ctrl-PgDn, PgUp", "ZZZ", "  ", {kCtrlPgDn, kPgUp}, 1, 16},
      {"first agency: typed after its codes", "AAA", "ZZ", {}, 5, 1},
      {"first agency: opening", "AAA", "  ", {}, 1, 1},
      {"first agency: Up on row 1", "AAA", "  ", {kUp}, 1, 1},
      {"first agency: Ctrl-PgDn, Ctrl-PgUp", "AAA", "  ", {kCtrlPgDn, kCtrlPgUp}, 1, 1},
      {"first agency: Ctrl-PgDn, Home, Up to the start", "AAA", "  ",
       cat({{kCtrlPgDn, kHome}, repeat(kUp, 8)}), 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CON.AGENCYCODE = c.agency;
    store::clear(BRANCH);
    BRA.AGENCYCODE = c.agency;
    BRA.LOCATIONCDE = c.typed;
    typed(BRANCH);
    run(ENQBRANCH, c.keys);
    EXPECT_EQ(column(last(), 25, 8), page(c.agency, c.first, 16));
    EXPECT_EQ(branch_bar(last()), c.bar);
    EXPECT_EQ(ACTIONCODE, kSelect);
  }
}

// ENQBRANCH over agencies with 3, 16 and 20 branches between other
// agencies' branches: the range pages and scrolls as a file of its own.
TEST_F(LookupsTest, RangeRandomWalksAgreeWithThePageModel) {
  for (int i = 1; i <= 20; ++i)
    seed::branch({.agency = "AAA", .location = agency_code(i).substr(1)});
  // The sizes take different paths through the model: 3 leaves a short page where Down wraps, 16
  // fills the page exactly with nothing to scroll, and 20 scrolls and pages.
  const struct {
    const char* agency;
    int branches;
  } ranges[] = {{"MMM", 3}, {"NNN", 16}, {"PPP", 20}};
  for (const auto& r : ranges)
    for (int i = 1; i <= r.branches; ++i)
      seed::branch({.agency = r.agency, .location = agency_code(i).substr(1)});
  for (int i = 1; i <= 20; ++i)
    seed::branch({.agency = "ZZZ", .location = agency_code(i).substr(1)});
  // A fixed start makes the walks the same on each run of the test, while passing the seed on
  // makes them differ from one another.
  unsigned seed = 4242;
  for (const auto& r : ranges) {
    for (int walk = 0; walk < 20; ++walk) {
      std::vector<int> keys = random_moves(seed, 20);
      // The model starts on record 1 with the bar on row 1, so no location code is typed below and
      // the lookup opens on the agency's first branch.
      PageModel m = page_after(keys, r.branches, kRows);
      SCOPED_TRACE(std::string(r.agency) + ", " + key_list(keys));
      CON.AGENCYCODE = r.agency;
      store::clear(BRANCH);
      BRA.AGENCYCODE = r.agency;
      typed(BRANCH);
      run(ENQBRANCH, keys);
      std::vector<std::string> expected;
      // A page holds at most 16 rows: for PPP with first at 5, these are branches 05 to 20.
      for (int i = m.first; i < m.first + std::min(r.branches, kRows); ++i)
        expected.push_back(std::string(r.agency) + "   " + agency_code(i).substr(1));
      ASSERT_EQ(column(last(), 25, 8), expected);
      ASSERT_EQ(bar_row(last(), kTop, kRows, 24), m.bar);
      ASSERT_EQ(ACTIONCODE, kSelect);
    }
  }
}

TEST_F(LookupsTest, StaffLookupListsTheAgencyOpenedAtTheBranchAndInitials) {
  seed::staff({.agency = "AAA", .branch = "01", .initials = "ZZ", .name = "Other agency"});
  seed::staff({.agency = "XXX", .branch = "01", .initials = "AA", .name = "Ann"});
  seed::staff({.agency = "XXX", .branch = "01", .initials = "BB", .name = "Bob"});
  seed::staff({.agency = "XXX", .branch = "02", .initials = "CC", .name = "Cat"});
  seed::staff({.agency = "XXX", .branch = "02", .initials = "DD", .name = "Dan"});
  seed::staff({.agency = "YYY", .branch = "01", .initials = "AA", .name = "Next agency"});
  // The branch to open at comes from CON, not from the staff buffer, where only the initials are
  // typed.
  auto type_initials = [] {
    CON.AGENCYCODE = "XXX";
    CON.LOCATIONCODE = "02";
    store::clear(STAFF);
    STA.INITIALS = "CD";
    typed(STAFF);
  };
  type_initials();
  run(ENQSTAFF, {});
  // ENQSTAFF: the agency at screen column 18, the name at 34.
  std::vector<std::string> expected = {"XXX   01   AA   Ann", "XXX   01   BB   Bob",
                                       "XXX   02   CC   Cat", "XXX   02   DD   Dan"};
  // Staff of branch 01 are listed too: the branch sets where the bar opens, not which records are
  // shown. AAA and YYY on either side must stay out.
  EXPECT_EQ(column(last(), 18, 19), expected);
  EXPECT_EQ(bar_row(last(), kTop, kRows, 17), 4);  // (02, DD): first at or after (02, CD)

  type_initials();
  run(ENQSTAFF, {kEnter});
  EXPECT_EQ(ACTIONCODE, kNoAction);
  EXPECT_EQ(STA.INITIALS, "DD");
  EXPECT_EQ(STA.BRANCHCODE, "02");
}

// Covers both kinds of empty list: a file that has records, but none for MMM, and a file with no
// records at all.
TEST_F(LookupsTest, EmptyListReturnsAtOnceWithNothingChosen) {
  seed::staff({.agency = "AAA", .branch = "01", .initials = "ZZ", .name = "Other agency"});
  seed::staff({.agency = "ZZZ", .branch = "01", .initials = "AA", .name = "Other agency"});
  seed::branch({.agency = "AAA", .location = "01"});
  struct Case {
    const char* what;
    void (*proc)();
  };
  const Case cases[] = {{"ENQSTAFF, agency without staff", ENQSTAFF},
                        {"ENQBRANCH, agency without branches", ENQBRANCH},
                        {"ENQAGENCY, empty file", ENQAGENCY},
                        {"ENQLOCATION, empty file", ENQLOCATION}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CON.AGENCYCODE = "MMM";
    CON.LOCATIONCODE = "01";
    typed(STAFF);
    term().record_frames(true);
    // Set by hand because the procedure is called without run(); reads() counts from here. last()
    // has no frame to return when nothing was read.
    base_ = term().frames().size();
    c.proc();
    EXPECT_EQ(reads(), 0u);  // no window waited for a key
    EXPECT_EQ(ACTIONCODE, kSelect);
    EXPECT_EQ(session_->row(1), std::string(80, ' '));
  }
}

}  // namespace
}  // namespace tables_test
