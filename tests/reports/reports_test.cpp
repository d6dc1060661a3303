// The three reports and the report menu, printed through the real store,
// screen and printer, compared byte for byte with the expected files.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "data/globals.h"
#include "data/procedures.h"
#include "runtime/screen/screen.h"
#include "runtime/term/keys.h"
#include "tests/reports/fixture.h"
#include "tests/support/harness.h"
#include "tests/support/seed.h"

namespace {

using dates::day_number;

void agency_listing_data() {
  seed::agency({.code = "AAA", .name = "Alpha Agency", .rating = "Very good"});
  seed::agency({.code = "BBB", .name = "Beta Bureau", .rating = "Slow to answer"});
  const char* names[] = {"North", "South", "East", "West", "Central", "Harbour"};
  for (int i = 0; i < 6; ++i)
    seed::location({.code = ("0" + std::to_string(i + 1)).c_str(), .name = names[i]});
  seed::branch({.agency = "AAA",
                .location = "01",
                .telephone = "01234 567890",
                .rating = "Good",
                .address1 = "1 High Street",
                .address2 = "Northtown",
                .address3 = "Shire",
                .address4 = "NT1 1AA",
                .fax = "01234 567891"});
  for (int i = 2; i <= 6; ++i) {
    std::string code = "0" + std::to_string(i);
    std::string tel = "555-010" + std::to_string(i);
    seed::branch({.agency = "AAA", .location = code.c_str(), .telephone = tel.c_str()});
  }
  seed::branch({.agency = "BBB", .location = "01", .rating = "Fair", .address1 = "2 Low Road"});
  // No AGENCY record for ZZZ and no LOCATION record for 07.
  seed::branch({.agency = "ZZZ", .location = "07", .telephone = "999"});
}

// One branch whose 23 contacts leave too little room for its footer.
void footer_overflow_data() {
  seed::agency({.code = "CCC", .name = "Gamma"});
  seed::location({.code = "03", .name = "West"});
  seed::branch({.agency = "CCC", .location = "03"});
  seed::staff({.agency = "CCC", .branch = "03", .initials = "JS", .name = "Jane Smith"});
  for (int d = 1; d <= 23; ++d)
    seed::contact({.agency = "CCC",
                   .location = "03",
                   .date = day_number(2026, 1, d),
                   .staff = "JS",
                   .info = "Visit",
                   .notify = "Y",
                   .print = "Y"});
}

void no_data() {}

// Keys that pick report menu item n (the bar starts on item 1).
void pick(term::Scripted& t, int item) {
  for (int i = 1; i < item; ++i) t.push(keys::kDown);
  t.push(keys::kEnter);
}

void expect_printed(const harness::Session& s, const std::string& want, const std::string& what) {
  std::string got = s.printed();
  EXPECT_TRUE(got == want) << what << ": " << fixture::first_difference(got, want);
}

TEST(Reports, PrintExactlyTheirLayouts) {
  struct Case {
    const char* expected;
    std::int32_t today;
    void (*data)();
    int item;
    std::function<void(term::Scripted&)> prompt;  // keys for the date prompt
  };
  const Case cases[] = {
      {"agency_listing.prn", day_number(1991, 6, 5), agency_listing_data, 1, {}},
      {"agency_empty.prn", day_number(2026, 12, 22), no_data, 1, {}},
      {"current.prn", day_number(2026, 12, 22), fixture::contacts, 2, {}},
      {"current_empty.prn", day_number(2026, 12, 22), no_data, 2, {}},
      {"current_footer_overflow.prn", day_number(2026, 12, 22), footer_overflow_data, 2, {}},
      // First use, Esc at the prompt: FROMDATE 0.
      {"since_all.prn", day_number(2026, 12, 22), fixture::contacts, 3,
       [](term::Scripted& t) { t.push(keys::kEsc); }},
      {"since_20dec.prn", day_number(2026, 12, 22), fixture::contacts, 3,
       [](term::Scripted& t) {
         t.type("20/12/26");
         t.push(keys::kEnter);
       }},
      // An impossible date is stored as 0.
      {"since_all.prn", day_number(2026, 12, 22), fixture::contacts, 3,
       [](term::Scripted& t) {
         t.type("31/02/91");
         t.push(keys::kEnter);
       }},
      {"since_none.prn", day_number(2026, 12, 22), fixture::contacts, 3,
       [](term::Scripted& t) {
         t.type("01/01/30");
         t.push(keys::kCtrlEnter);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    harness::Session s(c.today);
    c.data();
    pick(s.term(), c.item);
    if (c.prompt) c.prompt(s.term());
    MNUREPORTS();  // the script's end (Ctrl-Esc) leaves the menu
    EXPECT_EQ(static_cast<std::int32_t>(TODAYDATE), c.today);
    expect_printed(s, fixture::expected(c.expected), c.expected);
  }
}

// A record written by another tool may hold control bytes in its text
// fields. They print as blanks, so that only the reports' own CR, LF and FF
// reach the printer and the pages stay as counted: the listing and the
// contacts report print exactly as for the same record with blanks there.
TEST(Reports, ControlBytesInDataPrintAsBlanks) {
  std::string controls("\x1b\a\f\r\n\0", 6);
  for (int b = 1; b < 0x20; ++b) controls += static_cast<char>(b);
  controls += '\x7f';
  auto printed = [](int item, const std::string& bytes) {
    harness::Session s;
    const std::string text = "A" + bytes + "Z";
    seed::agency({.code = "CTL", .name = text, .rating = text});
    seed::location({.code = "01", .name = text});
    seed::branch(
        {.agency = "CTL", .location = "01", .telephone = text, .rating = text, .address1 = text});
    seed::staff({.agency = "CTL", .branch = "01", .initials = "JS", .name = text});
    seed::contact({.agency = "CTL",
                   .location = "01",
                   .date = day_number(2026, 12, 1),
                   .staff = "JS",
                   .info = text,
                   .notify = "Y",
                   .print = "Y"});
    pick(s.term(), item);
    MNUREPORTS();
    return s.printed();
  };
  for (int item : {1, 2}) {
    SCOPED_TRACE(item);
    std::string got = printed(item, controls);
    std::string want = printed(item, std::string(controls.size(), ' '));
    EXPECT_TRUE(got == want) << fixture::first_difference(got, want);
    EXPECT_EQ(std::count(got.begin(), got.end(), '\f'), 2);  // the reset and one page
  }
}

// The reports read and never write: every record is as it was after a run
// of all three, and every data file the back end keeps byte for byte so.
TEST(Reports, WriteNoDataFile) {
  harness::Session s;
  fixture::contacts();
  auto snapshot = [&] {
    std::vector<std::string> files;
    for (const auto& f : kDataFiles) {
      std::string records;
      store::set(*f.file);
      while (store::next(*f.file) == 0) {
        records += std::to_string(store::pointer(*f.file)) + ":";
        records.append(static_cast<const char*>(f.record), f.file->decl().record_size);
        if (f.memo_text) records.append(f.memo_text, f.file->decl().memo_size);
      }
      files.push_back(records);
      store::close(*f.file);
      std::ifstream in(s.dir() + "/" + f.file->decl().file_name, std::ios::binary);
      files.push_back(std::string(std::istreambuf_iterator<char>(in), {}));
      EXPECT_EQ(store::open(*f.file), 0);
    }
    return files;
  };
  auto before = snapshot();
  for (int item = 1; item <= 3; ++item) {
    pick(s.term(), item);
    if (item == 3) s.term().push(keys::kEsc);
    s.term().push(keys::kCtrlEsc);
    MNUREPORTS();
  }
  EXPECT_FALSE(s.printed().empty());
  EXPECT_TRUE(snapshot() == before);
}

TEST(Reports, CtrlEscStopsAfterTheStructureBeingPrinted) {
  harness::Session s;
  fixture::contacts();
  pick(s.term(), 2);
  s.term().typeahead('x');  // discarded
  s.term().typeahead(keys::kCtrlEsc);
  s.term().record_frames(true);
  MNUREPORTS();
  expect_printed(s, fixture::expected("current_stopped.prn"), "stopped");
  // The menu came back with the bar (swapped hue 0x07) on the item chosen.
  ASSERT_FALSE(s.term().frames().empty());
  const term::Frame& menu = s.term().frames().back();
  EXPECT_EQ(fixture::menu_hue(menu, 9, 10), 0x07);  // item 2
  EXPECT_EQ(fixture::menu_hue(menu, 7, 12), 0x70);  // item 1
}

// FROMDATE lives for the program run: Esc at the prompt of a later run
// prints with the date entered before.
TEST(Reports, EscAtALaterPromptReusesTheEarlierDate) {
  harness::Session s;
  fixture::contacts();
  pick(s.term(), 3);
  s.term().type("20/12/26");
  s.term().push(keys::kEnter);
  s.term().push(keys::kEnter);  // the bar stays on item 3: run it again
  s.term().push(keys::kEsc);
  s.term().push(keys::kCtrlEsc);
  MNUREPORTS();
  std::string once = fixture::expected("since_20dec.prn");
  expect_printed(s, once + once, "two runs");
  EXPECT_EQ(static_cast<std::int32_t>(FROMDATE), day_number(2026, 12, 20));
}

TEST(Reports, KeysOtherThanCtrlEscAreDiscarded) {
  harness::Session s;
  fixture::contacts();
  pick(s.term(), 2);
  for (int k : {int{'q'}, keys::kEsc, keys::kEnter, keys::kCtrlEnter}) s.term().typeahead(k);
  s.term().push(keys::kCtrlEsc);
  MNUREPORTS();
  expect_printed(s, fixture::expected("current.prn"), "typed ahead");
  EXPECT_EQ(s.term().pending(), 0u);
  EXPECT_FALSE(s.term().ran_out());
}

TEST(Reports, MenuBarReturnsToTheItemJustChosen) {
  for (int item = 1; item <= 3; ++item) {
    SCOPED_TRACE(item);
    harness::Session s;
    pick(s.term(), item);
    if (item == 3) s.term().push(keys::kEsc);
    s.term().record_frames(true);
    MNUREPORTS();
    ASSERT_FALSE(s.term().frames().empty());
    const term::Frame& menu = s.term().frames().back();
    const int rows[] = {7, 9, 11}, cols[] = {12, 10, 11};
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(fixture::menu_hue(menu, rows[i], cols[i]), i + 1 == item ? 0x07 : 0x70) << i + 1;
  }
}

}  // namespace
