// The contact form and INITCONTACT: defaults and names of a new contact, the
// three code look-ups, the duplicate contact key, the yes/no fields in a
// completion pass and the 13-line details box.
#include <gtest/gtest.h>

#include <functional>

#include "data/globals.h"
#include "data/procedures.h"
#include "runtime/clock.h"
#include "runtime/term/keys.h"
#include "tests/forms/support.h"
#include "tests/support/harness.h"
#include "tests/support/seed.h"

using formtest::shown;
namespace k = keys;

namespace {

class ContactForm : public ::testing::Test {
 protected:
  harness::Session s;
  term::Scripted& t = s.term();
  std::int32_t today = rt::today();

  // Agency ABC with its branch LN (telephone 0123 456) and staff member JB,
  // and the last-used codes pointing at them.
  ContactForm() {
    TODAYDATE = today;
    seed::agency({.code = "ABC", .name = "Smith & Co"});
    seed::location({.code = "LN", .name = "London"});
    seed::location({.code = "MA", .name = "Manchester"});
    seed::branch(
        {.agency = "ABC", .location = "LN", .telephone = "0123 456", .address1 = "1 High Street"});
    seed::branch({.agency = "ABC", .location = "MA", .address1 = "1 High Street"});
    seed::staff({.agency = "ABC", .branch = "LN", .initials = "JB", .name = "Joe Bloggs"});
    seed::staff({.agency = "ABC", .branch = "MA", .initials = "MM", .name = "Mary Major"});
    LASTAGENCYCODE = "ABC";
    LASTLOCATIONCODE = "LN";
    LASTSTAFFCODE = "JB";
  }
  void cursor_at(int row, int col) { formtest::expect_cursor(t, row, col); }
  // A current contact with branch ABC/LN on `date`, "Called", to be printed.
  static std::int32_t called(std::int32_t date, const char* staff = "JB") {
    return seed::contact({.agency = "ABC",
                          .location = "LN",
                          .date = date,
                          .staff = staff,
                          .info = "Called",
                          .notify = "Y",
                          .print = "Y"});
  }
  // A new contact at the defaults: `date` is what is typed into the date
  // (keys as they come), `info` the concise detail; Ctrl-Enter takes it.
  // True when it was written and is on file under `day` with that detail.
  bool add_with_date(const std::function<void()>& date, const char* info, std::int32_t day) {
    seed::for_add(CONTACT);
    t.push({k::kEnter, k::kEnter, k::kEnter});
    date();
    t.push({k::kEnter, k::kEnter, k::kEnter});
    t.type(info);
    t.push(k::kCtrlEnter);
    UPDCONTACT();
    EXPECT_EQ(t.pending(), 0u);
    if (ACTIONCODE != 0) return false;
    CON.INFO = "";
    return on_file("ABC", "LN", day) && CON.INFO.trimmed() == info;
  }
  bool on_file(const char* agency, const char* loc, std::int32_t date) {
    CON.AGENCYCODE = agency;
    CON.LOCATIONCODE = loc;
    CON.CNTCTDATE = date;
    return store::get(CONTACT, CONTACTKEY) == 0;
  }
};

TEST_F(ContactForm, NewContactShowsItsDefaultsAndTheirNames) {
  seed::for_add(CONTACT);
  UPDCONTACT();
  EXPECT_EQ(shown(t, 5, 12, 3), "ABC");
  EXPECT_EQ(shown(t, 5, 32, 10), "Smith & Co");
  EXPECT_EQ(shown(t, 6, 12, 2), "LN");
  EXPECT_EQ(shown(t, 6, 32, 6), "London");
  EXPECT_EQ(shown(t, 6, 61, 12), "0123 456    ");
  EXPECT_EQ(shown(t, 7, 22, 2), "JB");
  EXPECT_EQ(shown(t, 7, 32, 10), "Joe Bloggs");
  EXPECT_EQ(shown(t, 9, 20, 8), dates::picture(today));
  EXPECT_EQ(static_cast<std::int32_t>(CON.CNTCTDATE), today);
}

TEST_F(ContactForm, AfterANewAgencyOnlyTheAgencyIsFilledIn) {
  seed::for_add(AGENCY);
  t.type("NEW");
  t.push(k::kEnter);
  t.type("New Agency");
  t.push(k::kCtrlEnter);
  UPDAGENCY();
  ASSERT_EQ(ACTIONCODE, 0);
  seed::for_add(CONTACT);
  UPDCONTACT();
  EXPECT_EQ(shown(t, 5, 12, 3), "NEW");
  EXPECT_EQ(shown(t, 5, 32, 10), "New Agency");
  EXPECT_EQ(shown(t, 6, 12, 2), "  ");
  EXPECT_EQ(shown(t, 7, 22, 2), "  ");
  EXPECT_EQ(shown(t, 7, 32, 30), std::string(30, ' '));
}

TEST_F(ContactForm, BlankStaffCodeIsAccepted) {
  LASTSTAFFCODE.clear();
  seed::for_add(CONTACT);
  t.push({k::kEnter, k::kEnter, k::kEnter, k::kEnter, k::kEnter, k::kEnter});
  t.type("Phoned about rates");
  t.push(k::kCtrlEnter);
  UPDCONTACT();
  ASSERT_EQ(ACTIONCODE, 0);
  ASSERT_TRUE(on_file("ABC", "LN", today));
  EXPECT_TRUE(CON.STAFFCODE.blank());
  EXPECT_EQ(CON.INFO.trimmed(), "Phoned about rates");
  EXPECT_TRUE(LASTSTAFFCODE.blank());
  EXPECT_EQ(LASTLOCATIONCODE, "LN");
}

// Codes not on file for this contact open their lookup; left without a pick
// (here by the fallback key) the operator stays in the code field.
TEST_F(ContactForm, CodesNotOnFileForTheContactKeepTheOperatorInTheField) {
  seed::agency({.code = "XYZ", .name = "Jones Ltd"});
  seed::location({.code = "BR", .name = "Bristol"});
  seed::branch({.agency = "XYZ", .location = "BR", .address1 = "1 High Street"});
  seed::staff({.agency = "XYZ", .branch = "LN", .initials = "JB", .name = "Staff Name"});
  seed::agency({.code = "NOS", .name = "Agency Name"});
  seed::branch({.agency = "NOS", .location = "BR", .address1 = "1 High Street"});
  struct Case {
    const char* agency;
    const char* loc;
    const char* staff;
    int row, col;
  } cases[] = {
      {"ABC", "LN", "MM", 7, 22},  // MM is at ABC's other branch
      {"XYZ", "BR", "JB", 7, 22},  // JB is at LN of another agency
      {"XYZ", "LN", "JB", 6, 12},  // LN is a branch of ABC only
      {"QQQ", "LN", "JB", 5, 12},
      {"NOS", "BR", "JB", 7, 22},  // an agency without staff: ENQSTAFF returns at once
  };
  for (const Case& c : cases) {
    LASTAGENCYCODE = c.agency;
    LASTLOCATIONCODE = c.loc;
    LASTSTAFFCODE = c.staff;
    seed::for_add(CONTACT);
    t.push(k::kCtrlEnter);
    UPDCONTACT();
    EXPECT_EQ(ACTIONCODE, kAdd) << c.agency << c.loc << c.staff;
    EXPECT_EQ(t.shown().cursor_row, c.row) << c.agency << c.loc << c.staff;
    EXPECT_EQ(t.shown().cursor_col, c.col) << c.agency << c.loc << c.staff;
  }
  EXPECT_EQ(seed::count(CONTACT), 0);
}

TEST_F(ContactForm, ChangedAgencyLooksTheBranchUpUnderTheNewAgency) {
  seed::agency({.code = "XYZ", .name = "Jones Ltd"});
  std::int32_t rec = called(today);
  seed::for_record(CONTACT, rec, kChange);
  t.type("XYZ");
  t.push({k::kEnter, k::kEnter});
  UPDCONTACT();
  EXPECT_EQ(ACTIONCODE, kChange);
  cursor_at(6, 12);
  EXPECT_EQ(shown(t, 5, 32, 9), "Jones Ltd");
  EXPECT_EQ(shown(t, 6, 61, 12), std::string(12, ' '));  // no branch LN at XYZ

  // With a branch at XYZ, ENQBRANCH lists XYZ's branches: Enter picks BR.
  seed::location({.code = "BR", .name = "Bristol"});
  seed::branch(
      {.agency = "XYZ", .location = "BR", .telephone = "0999", .address1 = "1 High Street"});
  seed::for_record(CONTACT, rec, kChange);
  t.type("XYZ");
  t.push({k::kEnter, k::kEnter, k::kEnter});
  UPDCONTACT();
  EXPECT_EQ(shown(t, 6, 12, 2), "BR");
  EXPECT_EQ(shown(t, 6, 32, 7), "Bristol");
  EXPECT_EQ(shown(t, 6, 61, 4), "0999");
  cursor_at(7, 22);
}

TEST_F(ContactForm, SecondContactForABranchOnADateIsRefused) {
  called(today, "MM");
  struct Case {
    const char* loc;
    const char* staff;
    std::int32_t date;
    bool refused;
  } cases[] = {
      {"LN", "JB", today, true}, {"LN", "JB", today - 1, false}, {"MA", "MM", today, false}};
  for (const Case& c : cases) {
    LASTLOCATIONCODE = c.loc;
    LASTSTAFFCODE = c.staff;
    TODAYDATE = c.date;
    seed::for_add(CONTACT);
    CON.INFO = "Called";
    t.push(k::kCtrlEnter);
    int beeps = t.beeps();
    UPDCONTACT();
    EXPECT_EQ(ACTIONCODE == kAdd, c.refused) << c.loc << c.date;
    EXPECT_EQ(t.beeps() - beeps, c.refused ? 1 : 0) << c.loc << c.date;
    if (c.refused) {
      EXPECT_EQ(shown(t, 22, 28, 30), formtest::centred("CREATES DUPLICATE ENTRY"));
      cursor_at(9, 20);
    }
  }
  EXPECT_EQ(seed::count(CONTACT), 3);
}

TEST_F(ContactForm, CompletionPassStopsAtTheConciseDetailWithBothFlagsYes) {
  seed::for_add(CONTACT);
  t.push(k::kCtrlEnter);
  UPDCONTACT();
  EXPECT_EQ(ACTIONCODE, kAdd);
  cursor_at(10, 20);
  EXPECT_EQ(CON.PRINT, "Y");
  EXPECT_EQ(CON.NOTIFY, "Y");
  EXPECT_EQ(seed::count(CONTACT), 0);

  seed::for_add(CONTACT);
  t.push(k::kCtrlEnter);
  t.type("Called");
  t.push(k::kCtrlEnter);
  UPDCONTACT();
  ASSERT_EQ(ACTIONCODE, 0);
  ASSERT_TRUE(on_file("ABC", "LN", today));
  EXPECT_EQ(CON.PRINT, "Y");
  EXPECT_EQ(CON.NOTIFY, "Y");
  EXPECT_EQ(CON.STAFFCODE, "JB");
  EXPECT_EQ(LASTSTAFFCODE, "JB");
}

// A contact dated outside the two-digit window shows "30", which typed would
// mean 2030; the refresh step copies the screen back on every turn and a
// completion pass copies it once more, and neither may move the date, whether
// it came from the file or was typed with its four-digit year.
TEST_F(ContactForm, DateOutsideTheWindowSurvivesTheForm) {
  const std::int32_t old = dates::day_number(1930, 3, 5);
  struct Walk {
    const char* what;
    std::vector<int> keys;
  };
  const Walk walks[] = {
      {"Enter through every field, Tab out of the details",
       {k::kEnter, k::kEnter, k::kEnter, k::kEnter, k::kEnter, k::kEnter, k::kEnter, k::kTab}},
      {"Ctrl-Enter at once", {k::kCtrlEnter}},
      {"Enter to the date, Ctrl-Enter there", {k::kEnter, k::kEnter, k::kEnter, k::kCtrlEnter}},
  };
  for (const Walk& w : walks) {
    SCOPED_TRACE(w.what);
    CON.CNTCTDATE = old;
    if (!on_file("ABC", "LN", old)) called(old);
    ASSERT_TRUE(on_file("ABC", "LN", old));
    seed::for_record(CONTACT, store::pointer(CONTACT), kChange);
    for (int key : w.keys) t.push(key);
    UPDCONTACT();
    ASSERT_EQ(ACTIONCODE, 0);
    EXPECT_EQ(t.pending(), 0u);
    EXPECT_EQ(static_cast<std::int32_t>(CON.CNTCTDATE), old);
    EXPECT_TRUE(on_file("ABC", "LN", old));
    EXPECT_FALSE(on_file("ABC", "LN", dates::day_number(2030, 3, 5)));
  }

  SCOPED_TRACE("typed with its four-digit year on a new contact");
  // The day after the contact above.
  EXPECT_TRUE(add_with_date([&] { t.type("06031930"); }, "New", old + 1));
}

// A key typed into the date, Esc (today's date shows again), then a new
// date: it replaces today's whole, as when the field is first entered, and
// the contact is filed under that day, not under a year made of both.
TEST_F(ContactForm, DateRetypedAfterEscIsTheDateTyped) {
  auto retype = [&] {
    t.type("3");
    t.push(k::kEsc);
    t.type("151126");
  };
  EXPECT_TRUE(add_with_date(retype, "Retyped", dates::day_number(2026, 11, 15)));
  EXPECT_EQ(shown(t, 9, 20, 8), "15/11/26");
}

TEST_F(ContactForm, DetailsHoldThirteenLinesReachedByScrolling) {
  seed::for_add(CONTACT);
  t.push({k::kEnter, k::kEnter, k::kEnter, k::kEnter});
  t.push(k::kRight);  // Include in Report: N
  t.push({k::kEnter, k::kEnter});
  t.type("Called");
  t.push(k::kEnter);
  t.type("first line");
  for (int i = 0; i < 10; ++i) t.push(k::kEnter);
  t.type("eleventh line");
  t.push({k::kEnter, k::kEnter});
  t.type("thirteenth line");
  t.push(k::kTab);  // leaves the box: the last marker writes
  UPDCONTACT();
  ASSERT_EQ(ACTIONCODE, 0);
  // The last frame shown was the box scrolled to lines 4 to 13.
  EXPECT_EQ(shown(t, 21, 2, 15), "thirteenth line");
  EXPECT_EQ(shown(t, 19, 2, 13), "eleventh line");
  ASSERT_TRUE(on_file("ABC", "LN", today));
  std::string memo = CON.MEMO.str();
  EXPECT_EQ(memo.substr(0, 10), "first line");
  EXPECT_EQ(memo.substr(780, 13), "eleventh line");
  EXPECT_EQ(memo.substr(936, 15), "thirteenth line");
  EXPECT_EQ(CON.PRINT, "N");
  EXPECT_EQ(CON.NOTIFY, "Y");
}

TEST_F(ContactForm, DeleteNeedsOnlyTheConfirmation) {
  std::int32_t rec = called(today);
  DELETEBLOCKED = "Y";
  seed::for_record(CONTACT, rec, kDelete);
  t.push(k::kEnter);
  UPDCONTACT();
  EXPECT_EQ(ACTIONCODE, 0);
  EXPECT_EQ(DELETEBLOCKED, "Y");  // no check ran
  EXPECT_EQ(shown(t, 22, 28, 30), formtest::centred("Press Enter to Delete"));
  EXPECT_EQ(seed::count(CONTACT), 0);
}

}  // namespace
