// The browse engine on TBLAGENCY: paging, scrolling and the ends of the file
// over files of 5, 16 and 40 records, and the ways out.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "data/globals.h"
#include "data/procedures.h"
#include "runtime/screen/screen.h"
#include "runtime/term/keys.h"
#include "tests/tables/fixture.h"

namespace tables_test {
namespace {

using namespace keys;

std::vector<int> operator+(const std::vector<int>& a, const std::vector<int>& b) {
  return cat({a, b});
}

using BrowseTest = TablesTest;

TEST_F(BrowseTest, PagingAndScrollingKeepThePageAndBar) {
  struct Case {
    const char* what;
    int records;
    std::vector<int> keys;
    int first, count, bar;  // page shown afterwards: records first.., bar row
  };
  const std::vector<Case> cases = {
      {"5: opening", 5, {}, 1, 5, 1},
      {"5: Down to the fifth", 5, repeat(kDown, 4), 1, 5, 5},
      {"5: Down on the fifth starts again on row 1", 5, repeat(kDown, 5), 1, 5, 1},
      {"5: PgDn", 5, {kPgDn}, 1, 5, 1},
      {"5: PgUp", 5, {kPgUp}, 1, 5, 1},
      {"5: Ctrl-PgDn", 5, {kCtrlPgDn}, 1, 5, 5},
      {"5: Ctrl-PgDn, Ctrl-PgUp", 5, {kCtrlPgDn, kCtrlPgUp}, 1, 5, 1},
      {"16: PgDn", 16, {kPgDn}, 1, 16, 1},
      {"16: Down on row 16", 16, repeat(kDown, 16), 1, 16, 16},
      {"16: Ctrl-PgDn, PgUp", 16, {kCtrlPgDn, kPgUp}, 1, 16, 16},
      {"40: Ctrl-PgDn", 40, {kCtrlPgDn}, 25, 16, 16},
      {"40: Ctrl-PgDn, PgUp", 40, {kCtrlPgDn, kPgUp}, 9, 16, 16},
      {"40: Ctrl-PgDn, PgUp, PgUp", 40, {kCtrlPgDn, kPgUp, kPgUp}, 1, 16, 16},
      {"40: Up on row 1 of the first page", 40, {kUp}, 1, 16, 1},
      {"40: Down on row 16 scrolls one", 40, repeat(kDown, 16), 2, 16, 16},
      {"40: Tab on row 16 leaves the list as it is", 40, repeat(kTab, 16), 1, 16, 16},
      {"5: Tab on the fifth starts again on row 1", 5, repeat(kTab, 5), 1, 5, 1},
      {"40: scroll to the end and past it", 40, repeat(kDown, 40), 25, 16, 16},
      {"40: PgDn", 40, {kPgDn}, 17, 16, 1},
      {"40: PgDn twice reaches the last page", 40, {kPgDn, kPgDn}, 25, 16, 1},
      {"40: PgDn past the end", 40, {kPgDn, kPgDn, kPgDn}, 25, 16, 1},
      {"40: bar row kept by PgDn", 40, repeat(kDown, 6) + std::vector<int>{kPgDn}, 17, 16, 7},
      {"40: Up on row 1 of the last page", 40, {kCtrlPgDn, kHome, kUp}, 24, 16, 1},
      {"40: Up scrolls back to the start", 40, std::vector<int>{kCtrlPgDn, kHome} + repeat(kUp, 30),
       1, 16, 1},
      {"40: Ctrl-PgDn, Ctrl-PgUp", 40, {kCtrlPgDn, kCtrlPgUp}, 1, 16, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restart();  // each case on its own file
    add_agencies(c.records);
    run(TBLAGENCY, c.keys);
    const term::Frame& f = last();
    EXPECT_EQ(agency_rows(f), agency_page(c.first, c.count));
    EXPECT_EQ(agency_bar(f), c.bar);
    // The page never spills over the list area.
    EXPECT_EQ(text(f, 22, 16, 9), "\xC7\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xB4");
    EXPECT_EQ(ACTIONCODE, 0);
  }
}

// Random walks over the movement keys against the page model, on files
// shorter than, equal to and longer than a page.
TEST_F(BrowseTest, RandomWalksAgreeWithThePageModel) {
  unsigned seed = 12345;
  for (int records : {1, 5, 16, 17, 40}) {
    restart();
    add_agencies(records);
    for (int walk = 0; walk < 25; ++walk) {
      std::vector<int> keys = random_moves(seed, 20);
      PageModel m = page_after(keys, records, 16);
      SCOPED_TRACE(std::to_string(records) + " records, " + key_list(keys));
      run(TBLAGENCY, keys);
      ASSERT_EQ(agency_rows(last()), agency_page(m.first, std::min(records, 16)));
      ASSERT_EQ(agency_bar(last()), m.bar);
    }
  }
}

// Adds and deletes mixed into the random walks. After an add the page is
// built from the new record (near the end: the last page), bar on it; after
// a delete from the old top record's place with the bar on its row (a row
// beyond a short page puts it on row 1).
TEST_F(BrowseTest, RandomEditsAgreeWithThePageModel) {
  unsigned seed = 2024;
  auto rnd = [&seed](int n) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 16) % static_cast<unsigned>(n));
  };
  for (int start : {3, 16, 20}) {
    for (int walk = 0; walk < 12; ++walk) {
      restart();
      std::vector<int> on_file;  // agency numbers in key order: the evens
      for (int i = 1; i <= start; ++i) on_file.push_back(2 * i);
      for (int i : on_file) seed::agency({.code = agency_code(i), .name = "Name"});
      PageModel m;
      std::vector<int> keys;
      for (int action = 0; action < 12; ++action) {
        const int records = static_cast<int>(on_file.size());
        int pick = rnd(10);
        if (pick == 0) {  // add an odd number not yet on file
          int code = 2 * rnd(start + 1) + 1;
          if (std::find(on_file.begin(), on_file.end(), code) != on_file.end()) continue;
          keys = cat({keys, {kIns}, text_keys(agency_code(code)), {kEnter, 'N', kCtrlEnter}});
          on_file.insert(std::upper_bound(on_file.begin(), on_file.end(), code), code);
          const int at = static_cast<int>(std::find(on_file.begin(), on_file.end(), code) -
                                          on_file.begin() + 1);
          const int n = static_cast<int>(on_file.size());
          if (n - at + 1 >= 16) {
            m = {at, 1};
          } else {
            m.first = std::max(n - 15, 1);
            m.bar = at - m.first + 1;
          }
        } else if (pick == 1 && records > 1) {  // delete the record under the bar
          keys = cat({keys, {kDel, kEnter}});
          on_file.erase(on_file.begin() + (m.first + m.bar - 2));
          const int n = records - 1;
          if (n - m.first + 1 < 16) m.first = std::max(n - 15, 1);
          if (m.bar > std::min(n, 16)) m.bar = 1;
        } else {
          int k = random_moves(seed, 1).front();
          keys.push_back(k);
          page_step(m, k, records, 16);
        }
      }
      SCOPED_TRACE(std::to_string(start) + " records at start, " + key_list(keys));
      run(TBLAGENCY, keys);
      const int n = std::min(static_cast<int>(on_file.size()), 16);
      std::vector<std::string> expected(16);
      for (int r = 0; r < n; ++r)
        expected[static_cast<std::size_t>(r)] =
            agency_code(on_file[static_cast<std::size_t>(m.first - 1 + r)]);
      ASSERT_EQ(agency_rows(last()), expected);
      ASSERT_EQ(agency_bar(last()), m.bar);
      ASSERT_EQ(ACTIONCODE, 0);
    }
  }
}

TEST_F(BrowseTest, ScrolledRowShowsTheWholeEntry) {
  add_agencies(20);
  run(TBLAGENCY, repeat(kDown, 17));
  const term::Frame& f = last();
  // Records 3..18 after two scrolls; the bottom row holds the new record's
  // code and name in the list hue.
  EXPECT_EQ(text(f, 6, 19, 3), "A03");
  EXPECT_EQ(text(f, 21, 19, 3), "A18");
  EXPECT_EQ(text(f, 21, 25, 35), "Agency 18                          ");
  EXPECT_EQ(text(f, 20, 25, 9), "Agency 17");
  EXPECT_EQ(hue(f, 20, 19), 0x1f);
  EXPECT_EQ(hue(f, 20, 25), 0x1f);
}

TEST_F(BrowseTest, EscLeavesThroughThePassFieldsAndCtrlEscAtOnce) {
  add_agencies(3);
  for (int key : {kEsc, kCtrlEsc}) {
    SCOPED_TRACE(key);
    term().record_frames(true);
    base_ = term().frames().size();
    term().push(key);
    ACTIONCODE = 0;
    TBLAGENCY();
    EXPECT_EQ(term().pending(), 0u);
    // Left on the key itself: the fallback key was never read.
    EXPECT_EQ(reads(), 1u);
    EXPECT_EQ(ACTIONCODE, 0);
    // The window is gone: the screen under it is back.
    EXPECT_EQ(session_->row(1), std::string(80, ' '));
  }
}

// Each form call carries its request (the form's message line names it),
// and the table's own ACTIONCODE is back after every abandoned form.
TEST_F(BrowseTest, FormsGetTheirRequestAndActionCodeIsPutBack) {
  add_agencies(3);
  ACTIONCODE = 7;
  run(TBLAGENCY, {kDown, kEnter, kEsc, kIns, kEsc, kDel, kEsc});
  // The agency form's message line: screen row 9, columns 28-57.
  EXPECT_EQ(text(screen_at(2), 9, 28, 30), "    Record will be Changed    ");
  EXPECT_EQ(text(screen_at(4), 9, 28, 30), "     Record will be Added     ");
  EXPECT_EQ(text(screen_at(6), 9, 28, 30), "     Press Enter to Delete    ");
  EXPECT_EQ(agency_rows(last()), agency_page(1, 3));
  EXPECT_EQ(agency_bar(last()), 2);
  EXPECT_EQ(ACTIONCODE, 7);
}

TEST_F(BrowseTest, BranchEntriesShowTheirLocationName) {
  seed::location({.code = "LO", .name = "London"});
  seed::branch({.agency = "ABC", .location = "LO"});
  seed::branch({.agency = "ABC", .location = "ZZ"});  // no such location: blank name
  seed::branch({.agency = "AAA", .location = "LO"});
  run(TBLBRANCH, {});
  const term::Frame& f = last();
  // Branch columns from window columns 10, 16, 22 (screen 25, 31, 37).
  EXPECT_EQ(text(f, 6, 25, 32), "AAA   LO    London              ");
  EXPECT_EQ(text(f, 7, 25, 32), "ABC   LO    London              ");
  EXPECT_EQ(text(f, 8, 25, 32), "ABC   ZZ                        ");
}

TEST_F(BrowseTest, StaffListedInStaffKeyOrder) {
  seed::staff({.agency = "BBB", .branch = "01", .initials = "AA", .name = "Ann"});
  seed::staff({.agency = "AAA", .branch = "02", .initials = "ZZ", .name = "Zoe"});
  seed::staff({.agency = "AAA", .branch = "01", .initials = "ZZ", .name = "Zed"});
  seed::staff({.agency = "AAA", .branch = "01", .initials = "BB", .name = "Bob"});
  run(TBLSTAFF, {});
  const term::Frame& f = last();
  // Columns 3, 9, 14, 19 of the window: screen 18, 24, 29, 34.
  const char* expected[] = {"AAA   01   BB   Bob", "AAA   01   ZZ   Zed", "AAA   02   ZZ   Zoe",
                            "BBB   01   AA   Ann"};
  for (int r = 0; r < 4; ++r) EXPECT_EQ(text(f, 6 + r, 18, 19), expected[r]) << r;
}

}  // namespace
}  // namespace tables_test
