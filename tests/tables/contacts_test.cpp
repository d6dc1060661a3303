// The two contact tables: TBLCONTACT over every contact, TBLNOTIFY over the
// contacts marked current only, with the same pages, bar and ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "data/globals.h"
#include "data/procedures.h"
#include "runtime/term/keys.h"
#include "tests/tables/fixture.h"

namespace tables_test {
namespace {

using namespace keys;

constexpr int kTop = 6, kRows = 15;
const std::int32_t kDay = dates::day_number(2026, 1, 1);

std::string info(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "C%02d", i);
  return buf;
}

class ContactsTest : public TablesTest {
 protected:
  // Agency ABC, branch LO, and contacts C01..Cn on days kDay + step * i,
  // marked "Y" where `marked` says so.
  void contacts(int n, const std::set<int>& marked, int step = 1) {
    seed::agency({.code = "ABC", .name = "Agency ABC"});
    seed::location({.code = "LO", .name = "London"});
    seed::branch({.agency = "ABC", .location = "LO"});
    for (int i = n; i >= 1; --i)
      seed::contact({.agency = "ABC",
                     .location = "LO",
                     .date = kDay + step * i,
                     .staff = "  ",
                     .info = info(i),
                     .notify = marked.count(i) ? "Y" : "N",
                     .print = "Y"});
  }
  // Contact texts on the list rows (column 21), "" for blank rows.
  static std::vector<std::string> shown(const term::Frame& f) {
    std::vector<std::string> out;
    for (int r = 0; r < kRows; ++r) {
      std::string t = text(f, kTop + r, 21, 3);
      out.push_back(t == "   " ? "" : t);
    }
    return out;
  }
  static std::vector<std::string> page(const std::vector<int>& numbers) {
    std::vector<std::string> out;
    out.reserve(kRows);
    for (int n : numbers) out.push_back(info(n));
    out.resize(kRows);
    return out;
  }
  static int bar(const term::Frame& f) { return bar_row(f, kTop, kRows, 2); }
  // The contact form adding a contact on the default agency, branch and
  // date (TODAYDATE), no staff, marked `notify`.
  static std::vector<int> new_contact(const char* notify) {
    return {kEnter, kEnter, kEnter, kEnter, kEnter, notify[0], kEnter, 'N', 'E', 'W', kCtrlEnter};
  }
  static void defaults(std::int32_t day) {
    LASTAGENCYCODE = "ABC";
    LASTLOCATIONCODE = "LO";
    LASTSTAFFCODE = "  ";
    TODAYDATE = day;
  }
};

TEST_F(ContactsTest, RowShowsTheFiveColumns) {
  seed::contact({.agency = "ABC",
                 .location = "LO",
                 .date = dates::day_number(2026, 3, 5),
                 .staff = "JS",
                 .info = "Met the manager",
                 .notify = "Y",
                 .print = "Y"});
  for (void (*proc)() : {TBLCONTACT, TBLNOTIFY}) {
    run(proc, {});
    EXPECT_EQ(text(last(), 6, 2, 78), "ABC LO  5/03/26 JS Met the manager" + std::string(44, ' '));
    EXPECT_EQ(hue(last(), 7, 2), 0x17);
  }
}

TEST_F(ContactsTest, NotifyShowsTheMarkedOnlyThroughEveryKey) {
  contacts(20, {4, 11, 17});
  struct Case {
    const char* what;
    std::vector<int> keys;
    int bar;
  };
  const Case cases[] = {
      {"opening", {}, 1},
      {"PgDn", {kPgDn}, 1},
      {"Ctrl-PgDn", {kCtrlPgDn}, 3},
      {"PgUp", {kPgUp}, 1},
      {"Ctrl-PgDn, Ctrl-PgUp", {kCtrlPgDn, kCtrlPgUp}, 1},
      {"Down past the third", {kDown, kDown, kDown}, 1},
      {"Up on the first", {kUp}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    run(TBLNOTIFY, c.keys);
    EXPECT_EQ(shown(last()), page({4, 11, 17}));
    EXPECT_EQ(bar(last()), c.bar);
  }
  run(TBLCONTACT, {});
  EXPECT_EQ(shown(last()), page({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
}

TEST_F(ContactsTest, NotifyPagesOverTheMarkedAsTheFullListDoes) {
  std::set<int> even;
  for (int i = 2; i <= 60; i += 2) even.insert(i);
  contacts(60, even);
  auto marked = [](int first) {  // 15 marked from C<first>
    std::vector<int> v;
    v.reserve(kRows);
    for (int i = 0; i < kRows; ++i) v.push_back(first + 2 * i);
    return v;
  };
  struct Case {
    const char* what;
    std::vector<int> keys;
    int first, bar;
  };
  const std::vector<Case> cases = {
      {"opening", {}, 2, 1},
      {"PgDn", {kPgDn}, 32, 1},
      {"PgDn past the end", {kPgDn, kPgDn}, 32, 1},
      {"Ctrl-PgDn", {kCtrlPgDn}, 32, 15},
      {"Ctrl-PgDn, PgUp", {kCtrlPgDn, kPgUp}, 2, 15},
      {"Down on row 15 scrolls to the next marked", repeat(kDown, 15), 4, 15},
      {"Down to the last marked", repeat(kDown, 40), 32, 15},
      {"Up from the last page's top", {kCtrlPgDn, kHome, kUp}, 30, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    run(TBLNOTIFY, c.keys);
    EXPECT_EQ(shown(last()), page(marked(c.first)));
    EXPECT_EQ(bar(last()), c.bar);
  }
}

// Same Page from the page's old top record runs through the filter like
// every fill: the unmarked contacts around a deleted one stay off the list.
TEST_F(ContactsTest, NotifyAfterDeletes) {
  auto marked = [](std::vector<int> skip, int first, int last) {
    std::vector<int> v;
    for (int i = first; i <= last; i += 2)
      if (std::find(skip.begin(), skip.end(), i) == skip.end()) v.push_back(i);
    return v;
  };
  struct Case {
    const char* what;
    std::vector<int> keys;
    std::vector<int> page;
    int bar;
  };
  const Case cases[] = {
      {"row 1: the next marked moves up", {kDel, kEnter}, marked({2}, 4, 32), 1},
      {"row 3 keeps the bar row", {kDown, kDown, kDel, kEnter}, marked({6}, 2, 32), 3},
      {"the last marked from row 15 of the last page",
       {kCtrlPgDn, kDel, kEnter},
       marked({}, 30, 58),
       15},
      {"abandoned", {kDown, kDel, kEsc}, marked({}, 2, 30), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restart();
    std::set<int> even;
    for (int i = 2; i <= 60; i += 2) even.insert(i);
    contacts(60, even);
    run(TBLNOTIFY, c.keys);
    EXPECT_EQ(shown(last()), page(c.page));
    EXPECT_EQ(bar(last()), c.bar);
    EXPECT_EQ(ACTIONCODE, 0);
  }
}

// The filter passes over the unmarked contacts in every step: the marked
// ones page and scroll as a file of their own would.
TEST_F(ContactsTest, NotifyRandomWalksAgreeWithThePageModel) {
  unsigned seed = 777;
  for (int marked : {4, 15, 30}) {
    restart();
    std::set<int> odd;
    for (int i = 1; i <= marked; ++i) odd.insert(2 * i - 1);
    contacts(2 * marked + 1, odd);
    for (int walk = 0; walk < 20; ++walk) {
      std::vector<int> keys = random_moves(seed, 20);
      PageModel m = page_after(keys, marked, kRows);
      SCOPED_TRACE(std::to_string(marked) + " marked, " + key_list(keys));
      run(TBLNOTIFY, keys);
      std::vector<int> expected;
      for (int i = m.first; i < m.first + std::min(marked, kRows); ++i)
        expected.push_back(2 * i - 1);
      ASSERT_EQ(shown(last()), page(expected));
      ASSERT_EQ(bar(last()), m.bar);
    }
  }
}

// Adds of marked and unmarked contacts mixed into random walks over
// TBLNOTIFY. A marked one is the wanted record: the page starts with it (near
// the end: the last page), bar on it. An unmarked one is passed over: the
// page starts with the next marked contact after it, or is the last page,
// and the bar keeps its row.
TEST_F(ContactsTest, NotifyRandomAddsAgreeWithThePageModel) {
  unsigned seed = 31;
  auto rnd = [&seed](int n) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 16) % static_cast<unsigned>(n));
  };
  for (int walk = 0; walk < 30; ++walk) {
    restart();
    defaults(kDay);
    const int n = 40;
    std::set<int> marked;
    for (int i = 1; i <= n; ++i)
      if (rnd(2) == 0 || i <= 3) marked.insert(i);
    contacts(n, marked, 2);
    // The list in key order: (day offset, text) of each marked contact.
    std::vector<std::pair<int, std::string>> list;
    list.reserve(marked.size());
    for (int i : marked) list.push_back({2 * i, info(i)});
    std::set<int> used;
    PageModel m;
    std::vector<int> keys;
    for (int action = 0; action < 10; ++action) {
      const int records = static_cast<int>(list.size());
      if (rnd(4) != 0) {
        int k = random_moves(seed, 1).front();
        keys.push_back(k);
        page_step(m, k, records, kRows);
        continue;
      }
      int offset = 2 * rnd(n + 1) + 1;  // between two contacts, or after the last
      if (!used.insert(offset).second) continue;
      const bool mark = rnd(2) == 0;
      int y, mo, d;
      dates::civil(kDay + offset, y, mo, d);
      char date[16];
      std::snprintf(date, sizeof date, "%02d%02d%04d", d, mo, y);
      keys = cat({keys,
                  {kIns, kEnter, kEnter, kEnter},
                  text_keys(date),
                  {kEnter, kEnter, mark ? 'Y' : 'N', kEnter, 'N', 'E', 'W', kCtrlEnter}});
      auto at = std::upper_bound(list.begin(), list.end(), std::make_pair(offset, std::string()));
      int from = static_cast<int>(at - list.begin()) + 1;  // first marked after the new one
      if (mark) list.insert(at, {offset, "NEW"});
      const int total = static_cast<int>(list.size());
      if (total - from + 1 >= kRows) {
        m.first = from;
        if (mark) m.bar = 1;
      } else {
        m.first = std::max(total - kRows + 1, 1);
        if (mark) m.bar = from - m.first + 1;
      }
    }
    SCOPED_TRACE(key_list(keys));
    run(TBLNOTIFY, keys);
    std::vector<std::string> expected(kRows);
    const int shown_rows = std::min(static_cast<int>(list.size()), kRows);
    for (int r = 0; r < shown_rows; ++r)
      expected[static_cast<std::size_t>(r)] =
          list[static_cast<std::size_t>(m.first - 1 + r)].second;
    ASSERT_EQ(shown(last()), expected);
    ASSERT_EQ(bar(last()), m.bar);
    ASSERT_EQ(ACTIONCODE, 0);
  }
}

TEST_F(ContactsTest, ContactTableOfExactlyFifteen) {
  contacts(15, {});
  std::vector<int> all;
  for (int i = 1; i <= 15; ++i) all.push_back(i);
  for (const auto& keys : {std::vector<int>{}, repeat(kDown, 15), std::vector<int>{kPgDn}}) {
    run(TBLCONTACT, keys);
    EXPECT_EQ(shown(last()), page(all));
    EXPECT_EQ(bar(last()), keys.empty() || keys[0] == kPgDn ? 1 : 15);
  }
}

TEST_F(ContactsTest, ContactChangedToUnmarkedLeavesTheNotifyList) {
  contacts(20, {4, 11, 17});
  // Down onto C11; the form: agency, branch, staff, date, "Include in
  // Report" completed as they are, "Current?" set to N, then Ctrl-Enter.
  run(TBLNOTIFY, {kDown, kEnter, kEnter, kEnter, kEnter, kEnter, kEnter, 'N', kEnter, kCtrlEnter});
  EXPECT_EQ(shown(last()), page({4, 17}));
  EXPECT_EQ(bar(last()), 2);
  EXPECT_EQ(ACTIONCODE, 0);
  run(TBLCONTACT, {kDown});
  EXPECT_EQ(text(last(), kTop + 10, 21, 3), "C11");  // still on file
}

TEST_F(ContactsTest, UnmarkedContactAddedToTheNotifyList) {
  {
    SCOPED_TRACE("fewer than 15 marked follow it: the last 15 marked");
    contacts(20, {4, 11, 17}, 2);
    defaults(kDay + 15);  // between C07 (day 14) and C08 (day 16)
    run(TBLNOTIFY, cat({{kDown, kIns}, new_contact("N")}));
    EXPECT_EQ(shown(last()), page({4, 11, 17}));
    EXPECT_EQ(bar(last()), 2);
  }
  {
    SCOPED_TRACE("15 marked follow it: the page starts with them");
    restart();
    std::set<int> all;
    for (int i = 1; i <= 40; ++i) all.insert(i);
    contacts(40, all, 2);
    defaults(kDay + 11);  // between C05 (day 10) and C06 (day 12)
    run(TBLNOTIFY, cat({{kDown, kDown, kIns}, new_contact("N")}));
    EXPECT_EQ(shown(last()), page({6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}));
    EXPECT_EQ(bar(last()), 3);
  }
  {
    SCOPED_TRACE("a marked one added: the page starts with it, bar on it");
    restart();
    std::set<int> all;
    for (int i = 1; i <= 40; ++i) all.insert(i);
    contacts(40, all, 2);
    defaults(kDay + 11);
    run(TBLNOTIFY, cat({{kDown, kDown, kIns}, new_contact("Y")}));
    EXPECT_EQ(text(last(), kTop, 21, 3), "NEW");
    EXPECT_EQ(text(last(), kTop + 1, 21, 3), "C06");
    EXPECT_EQ(bar(last()), 1);
  }
}

TEST_F(ContactsTest, NotifyWithNoneMarkedOpensTheFormAtOnce) {
  contacts(5, {});
  defaults(kDay + 100);
  // An unmarked contact added: the table closes when the form returns.
  run(TBLNOTIFY, new_contact("N"));
  EXPECT_EQ(reads(), new_contact("N").size());
  EXPECT_EQ(session_->row(1), std::string(80, ' '));
  // A marked one: the list shows it.
  defaults(kDay + 101);
  run(TBLNOTIFY, new_contact("Y"));
  EXPECT_EQ(shown(last())[0], "NEW");
  EXPECT_EQ(shown(last())[1], "");
  EXPECT_EQ(bar(last()), 1);
}

}  // namespace
}  // namespace tables_test
