// The forms' side of the selection protocol, through the real lookups: a
// pick puts its code into the field (and lets a completion pass go on);
// leaving the lookup keeps the typed code and the operator in the field.
#include <gtest/gtest.h>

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

class Lookups : public ::testing::Test {
 protected:
  harness::Session s;
  term::Scripted& t = s.term();
  Lookups() {
    seed::agency({.code = "ABC", .name = "Abbot"});
    seed::agency({.code = "XAA", .name = "Xavier"});
    seed::agency({.code = "XZZ", .name = "Xerxes"});
    seed::agency({.code = "ZZZ", .name = "Zed"});
    seed::location({.code = "LN", .name = "London"});
  }
  void cursor_at(int row, int col) { formtest::expect_cursor(t, row, col); }
};

TEST_F(Lookups, PickPutsTheCodeIntoTheFieldAndShowsItsName) {
  seed::for_add(BRANCH);
  t.type("XY");
  t.push({k::kEnter, k::kEnter});  // the lookup opens on XZZ; Enter picks it
  UPDBRANCH();
  EXPECT_EQ(shown(t, 5, 12, 3), "XZZ");
  EXPECT_EQ(shown(t, 5, 22, 6), "Xerxes");
  cursor_at(6, 12);  // on to the branch code
  EXPECT_EQ(ACTIONCODE, kAdd);
}

TEST_F(Lookups, LeavingTheLookupKeepsTheTypedCode) {
  seed::for_add(BRANCH);
  t.type("XY");
  t.push({k::kEnter, k::kEsc});
  UPDBRANCH();
  EXPECT_EQ(shown(t, 5, 12, 3), "XY ");
  EXPECT_EQ(shown(t, 5, 22, 35), std::string(35, ' '));
  cursor_at(5, 12);
  EXPECT_EQ(ACTIONCODE, kAdd);
}

TEST_F(Lookups, PickLetsACompletionPassGoOn) {
  LASTAGENCYCODE = "XY";
  LASTLOCATIONCODE = "LN";
  seed::for_add(BRANCH);
  t.push({k::kCtrlEnter, k::kEnter});
  UPDBRANCH();
  EXPECT_EQ(shown(t, 5, 12, 3), "XZZ");
  cursor_at(8, 50);  // stopped by the blank first address line
  EXPECT_EQ(seed::count(BRANCH), 0);
}

// Without a pick the pass stops in the code field, nothing written; the
// operator's next Ctrl-Enter offers the lookup again.
TEST_F(Lookups, NoPickStopsACompletionPassInTheCodeField) {
  LASTAGENCYCODE = "XY";
  LASTLOCATIONCODE = "LN";
  seed::for_add(BRANCH);
  t.push({k::kCtrlEnter, k::kEsc});
  t.push(k::kCtrlEnter);
  t.push(k::kCtrlEsc);  // leaves the second lookup
  t.push(k::kCtrlEsc);  // and then the form
  UPDBRANCH();
  EXPECT_FALSE(t.ran_out());
  EXPECT_EQ(t.pending(), 0u);
  EXPECT_EQ(shown(t, 5, 12, 3), "XY ");
  cursor_at(5, 12);
  EXPECT_EQ(ACTIONCODE, kAdd);
  EXPECT_EQ(seed::count(BRANCH), 0);
}

// ENQSTAFF lists the whole agency: a member picked from another branch
// gives the contact those initials, but no name, as the form looks staff
// up under the contact's own branch.
TEST_F(Lookups, StaffPickedFromAnotherBranchHasNoName) {
  seed::location({.code = "MA", .name = "Manchester"});
  seed::branch({.agency = "ABC", .location = "LN", .address1 = "1 High Street"});
  seed::branch({.agency = "ABC", .location = "MA", .address1 = "1 High Street"});
  seed::staff({.agency = "ABC", .branch = "LN", .initials = "JB", .name = "Joe Bloggs"});
  seed::staff({.agency = "ABC", .branch = "MA", .initials = "MM", .name = "Mary Major"});
  LASTAGENCYCODE = "ABC";
  LASTLOCATIONCODE = "LN";
  LASTSTAFFCODE = "KK";  // the lookup opens on the next member, MM at MA
  TODAYDATE = rt::today();
  seed::for_add(CONTACT);
  t.push({k::kCtrlEnter, k::kEnter});
  UPDCONTACT();
  EXPECT_EQ(shown(t, 7, 22, 2), "MM");
  EXPECT_EQ(shown(t, 7, 32, 30), std::string(30, ' '));
  cursor_at(10, 20);  // the pass went on to the blank Concise Detail
}

}  // namespace
