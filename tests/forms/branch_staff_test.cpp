// The branch and staff forms: defaults from the last-used codes, the names
// beside the codes, code look-ups, the duplicate checks on the field that
// completes the key, and the entry order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/globals.h"
#include "data/procedures.h"
#include "runtime/term/keys.h"
#include "tests/forms/support.h"
#include "tests/support/harness.h"
#include "tests/support/seed.h"

using formtest::shown;
namespace k = keys;

namespace {

// Each test seeds records, sets the last-used codes where it needs them, opens the form's record
// and queues keys, and only then calls the form, which consumes the queue. A form that wrote its
// record leaves ACTIONCODE at 0, while one left or refused keeps the action it was opened with. A
// queue that runs dry yields a fallback key that leaves the form, so a test can end on any field
// and inspect the screen, the cursor and the store.
class BranchStaff : public ::testing::Test {
 protected:
  harness::Session s;
  // A reference into the session, so `s` must stay declared above it: members are initialised in
  // declaration order.
  term::Scripted& t = s.term();

  void cursor_at(int row, int col) { formtest::expect_cursor(t, row, col); }
};

TEST_F(BranchStaff, BranchAfterAnAgencyStartsWithItsCode) {
  seed::for_add(AGENCY);
  t.type("ABC");
  t.push(k::kEnter);
  t.type("Smith & Co");
  t.push(k::kCtrlEnter);
  UPDAGENCY();
  ASSERT_EQ(ACTIONCODE, 0);

  seed::for_add(BRANCH);
  UPDBRANCH();  // left on the fallback key
  EXPECT_EQ(shown(t, 5, 12, 3), "ABC");
  // The name has 10 characters and the field 35, so the other 25 must be blanks; anything left
  // behind the name fails the test.
  EXPECT_EQ(shown(t, 5, 22, 35), "Smith & Co" + std::string(25, ' '));
  EXPECT_EQ(shown(t, 6, 12, 2), "  ");
  EXPECT_EQ(ACTIONCODE, kAdd);
}

TEST_F(BranchStaff, StaffAfterABranchStartsWithItsCodesAndNames) {
  seed::agency({.code = "ABC", .name = "Smith & Co"});
  seed::location({.code = "LN", .name = "London"});
  // The agency is preset so that one Enter accepts it. The staff code is preset so that its
  // clearing can be seen below; without it the blank check would prove nothing.
  LASTAGENCYCODE = "ABC";
  LASTSTAFFCODE = "JB";
  seed::for_add(BRANCH);
  t.push(k::kEnter);  // the agency, on file
  t.type("ln");
  t.push({k::kEnter, k::kEnter, k::kEnter});  // location, rating, telephone
  t.type("1 High Street");
  t.push(k::kCtrlEnter);
  UPDBRANCH();
  ASSERT_EQ(ACTIONCODE, 0);
  EXPECT_EQ(LASTAGENCYCODE, "ABC");
  // Typed as "ln" and kept as "LN": the code is stored in upper case.
  EXPECT_EQ(LASTLOCATIONCODE, "LN");
  EXPECT_TRUE(LASTSTAFFCODE.blank());

  seed::for_add(STAFF);
  UPDSTAFF();
  EXPECT_EQ(shown(t, 10, 30, 3), "ABC");  // window row 5, column 14
  EXPECT_EQ(shown(t, 10, 34, 10), "Smith & Co");
  // The window's origin adds 5 rows and 16 columns, so this is window row 6, column 14, directly
  // under the agency code.
  EXPECT_EQ(shown(t, 11, 30, 2), "LN");
  EXPECT_EQ(shown(t, 11, 34, 6), "London");
}

// The field that completes a form's key stores the last-used codes, for an
// add or a change, even when the form is abandoned right after it; a field
// before it stores nothing.
TEST(LastUsedCodes, SetByTheKeyFieldOfEachFormEvenWhenAbandoned) {
  struct Case {
    const char* what;
    void (*form)();
    store::File* file;
    std::int16_t action;
    std::vector<std::string> typed;  // one text per field from the first data field
    std::string agency, location, staff;
  };
  // A row that stops one field short of the key expects the preset ABC, LN and JB back. The
  // contact key ends with the date, so its full rows carry a fourth, empty text: nothing is typed
  // and Enter takes the date shown. Completing a branch key also blanks the staff code.
  const Case cases[] = {
      {"branch, add", UPDBRANCH, &BRANCH, kAdd, {"XYZ", "PA"}, "XYZ", "PA", "  "},
      {"branch, agency only", UPDBRANCH, &BRANCH, kAdd, {"XYZ"}, "ABC", "LN", "JB"},
      {"branch, change", UPDBRANCH, &BRANCH, kChange, {"XYZ", "PA"}, "XYZ", "PA", "  "},
      {"staff, add", UPDSTAFF, &STAFF, kAdd, {"XYZ", "MA", "RR"}, "XYZ", "MA", "RR"},
      {"staff, branch only", UPDSTAFF, &STAFF, kAdd, {"XYZ", "MA"}, "ABC", "LN", "JB"},
      {"staff, change", UPDSTAFF, &STAFF, kChange, {"XYZ", "MA", "RR"}, "XYZ", "MA", "RR"},
      {"contact, add", UPDCONTACT, &CONTACT, kAdd, {"XYZ", "MA", "QQ", ""}, "XYZ", "MA", "QQ"},
      {"contact, staff only", UPDCONTACT, &CONTACT, kAdd, {"XYZ", "MA", "QQ"}, "ABC", "LN", "JB"},
      {"contact, change",
       UPDCONTACT,
       &CONTACT,
       kChange,
       {"XYZ", "MA", "QQ", ""},
       "XYZ",
       "MA",
       "QQ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    harness::Session s;
    term::Scripted& t = s.term();
    seed::agency({.code = "ABC", .name = "Agency Name"});
    seed::agency({.code = "XYZ", .name = "Agency Name"});
    seed::location({.code = "LN", .name = "Location Name"});
    seed::location({.code = "MA", .name = "Location Name"});
    seed::location({.code = "PA", .name = "Location Name"});
    // The contact rows need this branch and staff member on file to get past their look-ups. The
    // add and change rows for the other forms use keys that are still free, PA for a branch and RR
    // for a staff member, so no duplicate check stops them.
    seed::branch({.agency = "XYZ", .location = "MA", .address1 = "1 High Street"});
    seed::staff({.agency = "XYZ", .branch = "MA", .initials = "QQ", .name = "Quentin"});
    // A new contact takes its date from here, so a fixed day keeps the add rows independent of the
    // clock.
    TODAYDATE = dates::day_number(2026, 12, 22);
    std::int32_t rec = 0;
    // Only the file under test gets a record under the old codes; the change rows open it by the
    // record number returned here.
    if (c.file == &BRANCH)
      rec = seed::branch({.agency = "ABC", .location = "LN", .address1 = "1 High Street"});
    if (c.file == &STAFF)
      rec = seed::staff({.agency = "ABC", .branch = "LN", .initials = "JB", .name = "Joe"});
    if (c.file == &CONTACT)
      rec = seed::contact({.agency = "ABC",
                           .location = "LN",
                           .date = dates::day_number(2026, 1, 5),
                           .staff = "JB",
                           .info = "Called",
                           .notify = "Y",
                           .print = "Y"});
    // These differ from every typed code, so an untouched value can be told from a stored one.
    LASTAGENCYCODE = "ABC";
    LASTLOCATIONCODE = "LN";
    LASTSTAFFCODE = "JB";
    // Opening the record comes after all seeding, because seeding goes through the same record
    // buffers that the forms edit.
    if (c.action == kAdd)
      seed::for_add(*c.file);
    else
      seed::for_record(*c.file, rec, kChange);
    for (const std::string& text : c.typed) {
      t.type(text);
      t.push(k::kEnter);
    }
    // Abandons the form from whichever field the typed texts led to.
    t.push(k::kCtrlEsc);
    c.form();
    // Shows that the form ended on Ctrl-Esc itself and did not need the fallback key.
    EXPECT_FALSE(t.ran_out());
    EXPECT_EQ(ACTIONCODE, c.action);
    EXPECT_EQ(LASTAGENCYCODE, c.agency);
    EXPECT_EQ(LASTLOCATIONCODE, c.location);
    EXPECT_EQ(LASTSTAFFCODE, c.staff);
  }
}

TEST_F(BranchStaff, BranchFieldsAreEnteredRowByRow) {
  seed::agency({.code = "ABC", .name = "Agency Name"});
  seed::location({.code = "LN", .name = "Location Name"});
  seed::for_add(BRANCH);
  t.type("ABC");
  t.push(k::kEnter);
  t.type("LN");
  t.push(k::kEnter);
  // The values follow the entry order, in which the fax number comes between the first and second
  // address lines. The Enter after the last address line completes the form, so no Ctrl-Enter is
  // needed.
  for (const char* v :
       {"good", "01 234", "Address 1", "05 678", "Address 2", "Address 3", "Address 4"}) {
    t.type(v);
    t.push(k::kEnter);
  }
  UPDBRANCH();
  ASSERT_EQ(ACTIONCODE, 0);
  // Setting the key fields and reading by key refills BRA from the store, so the checks below see
  // what was written and not what the form left in the buffer.
  BRA.AGENCYCODE = "ABC";
  BRA.LOCATIONCDE = "LN";
  ASSERT_EQ(store::get(BRANCH, BRANCHKEY), 0);
  EXPECT_EQ(BRA.RATING.trimmed(), "GOOD");  // upper case
  EXPECT_EQ(BRA.TELEPHONE.trimmed(), "01 234");
  EXPECT_EQ(BRA.ADDRESS1.trimmed(), "Address 1");
  EXPECT_EQ(BRA.FAXNO.trimmed(), "05 678");
  EXPECT_EQ(BRA.ADDRESS2.trimmed(), "Address 2");
  EXPECT_EQ(BRA.ADDRESS3.trimmed(), "Address 3");
  EXPECT_EQ(BRA.ADDRESS4.trimmed(), "Address 4");
}

// A code not on file that the lookup returns without a pick keeps the
// operator in the code field with its name blank, also in a completion pass.
// (A blank code is not on file either.)
TEST(BranchCodes, NotOnFileKeepTheOperatorInTheField) {
  // The codes reach the form as last-used defaults, so a single key is enough to test them. With
  // agency QQQ even Ctrl-Enter stops on row 5; with ABC it passes the agency and stops at location
  // QQ on row 6.
  struct Case {
    const char* agency;
    const char* location;
    int key;
    int row, col;  // where the cursor stays
  } cases[] = {
      {"   ", "LN", k::kEnter, 5, 12},
      {"QQQ", "LN", k::kEnter, 5, 12},
      {"QQQ", "LN", k::kCtrlEnter, 5, 12},
      {"ABC", "QQ", k::kCtrlEnter, 6, 12},
  };
  for (const Case& c : cases) {
    harness::Session fresh;
    seed::agency({.code = "ABC", .name = "Smith & Co"});
    seed::location({.code = "LN", .name = "London"});
    LASTAGENCYCODE = c.agency;
    LASTLOCATIONCODE = c.location;
    seed::for_add(BRANCH);
    fresh.term().push(c.key);
    UPDBRANCH();
    EXPECT_EQ(ACTIONCODE, kAdd) << c.agency << c.location;
    EXPECT_EQ(fresh.term().shown().cursor_row, c.row) << c.agency << c.location;
    EXPECT_EQ(fresh.term().shown().cursor_col, c.col) << c.agency << c.location;
    // The name belongs to the field where the cursor stopped: 35 columns for an agency, 20 for a
    // location.
    std::string name = c.row == 5 ? shown(fresh.term(), 5, 22, 35) : shown(fresh.term(), 6, 22, 20);
    EXPECT_EQ(name.find_first_not_of(' '), std::string::npos) << c.agency << c.location;
    EXPECT_EQ(seed::count(BRANCH), 0);
  }
}

// A changed code is written as typed; the records that named the old code
// keep it (no delete check guards a change).
TEST(ChangedCodes, AreWrittenAndLeaveTheRecordsThatReferToTheOldOnes) {
  struct Case {
    const char* what;
    void (*form)();
    bool branch;  // else staff
    const char* field_text;
    int enters_before;  // Enter on the codes left as they are before the typed one
  };
  const Case cases[] = {
      {"branch moved to another location", UPDBRANCH, true, "MA", 1},
      {"staff member given other initials", UPDSTAFF, false, "JC", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    harness::Session s;
    term::Scripted& t = s.term();
    seed::agency({.code = "ABC", .name = "Agency Name"});
    seed::location({.code = "LN", .name = "Location Name"});
    seed::location({.code = "MA", .name = "Location Name"});
    // The record numbers are kept because the change alters a key, and the records are read back
    // by number afterwards.
    std::int32_t branch =
        seed::branch({.agency = "ABC", .location = "LN", .address1 = "1 High Street"});
    std::int32_t staff =
        seed::staff({.agency = "ABC", .branch = "LN", .initials = "JB", .name = "Staff Name"});
    seed::contact({.agency = "ABC",
                   .location = "LN",
                   .date = dates::day_number(2026, 5, 1),
                   .staff = "JB",
                   .info = "Called",
                   .notify = "Y",
                   .print = "Y"});
    seed::for_record(c.branch ? BRANCH : STAFF, c.branch ? branch : staff, kChange);
    // One Enter passes the agency and lands on the branch's location; two pass the agency and
    // branch codes and land on the staff initials.
    for (int i = 0; i < c.enters_before; ++i) t.push(k::kEnter);
    t.type(c.field_text);
    t.push(k::kCtrlEnter);
    c.form();
    ASSERT_EQ(ACTIONCODE, 0);
    // Still one of each: the change rewrote the record in place and did not add a second one.
    EXPECT_EQ(seed::count(BRANCH), 1);
    EXPECT_EQ(seed::count(STAFF), 1);
    ASSERT_EQ(store::get(BRANCH, branch), 0);
    EXPECT_EQ(BRA.LOCATIONCDE, c.branch ? "MA" : "LN");
    ASSERT_EQ(store::get(STAFF, staff), 0);
    // In the branch case this is the old code left behind: the branch has moved to MA while its
    // staff member still names LN.
    EXPECT_EQ(STA.BRANCHCODE, "LN");
    EXPECT_EQ(STA.INITIALS, c.branch ? "JB" : "JC");
    CON.AGENCYCODE = "ABC";
    CON.LOCATIONCODE = "LN";
    CON.CNTCTDATE = dates::day_number(2026, 5, 1);
    ASSERT_EQ(store::get(CONTACT, CONTACTKEY), 0);
    EXPECT_EQ(CON.STAFFCODE, "JB");
  }
}

TEST_F(BranchStaff, NamesFollowTheCodes) {
  seed::agency({.code = "ABC", .name = "Smith & Co"});
  seed::agency({.code = "XYZ", .name = "Jones Ltd"});
  std::int32_t rec = seed::branch({.agency = "ABC", .location = "  ", .address1 = "1 High Street"});
  seed::for_record(BRANCH, rec, kChange);
  t.type("XYZ");
  t.push(k::kEnter);
  // Enter has moved on from the agency field and the fallback key then leaves the form, so the new
  // name appears without the record being written.
  UPDBRANCH();
  EXPECT_EQ(shown(t, 5, 22, 9), "Jones Ltd");
}

TEST_F(BranchStaff, DuplicateBranchIsRefusedOnTheLocationCode) {
  seed::agency({.code = "ABC", .name = "Agency Name"});
  seed::location({.code = "LN", .name = "Location Name"});
  seed::branch({.agency = "ABC", .location = "LN", .address1 = "1 High Street"});
  LASTAGENCYCODE = "ABC";
  LASTLOCATIONCODE = "LN";
  seed::for_add(BRANCH);
  // Both codes are accepted as preset. The second Enter completes the key, which is when the
  // duplicate is looked for.
  t.push({k::kEnter, k::kEnter});
  UPDBRANCH();
  EXPECT_EQ(shown(t, 13, 28, 30), formtest::centred("CREATES DUPLICATE ENTRY"));
  EXPECT_EQ(t.beeps(), 1);
  cursor_at(6, 12);
  EXPECT_EQ(seed::count(BRANCH), 1);
}

TEST_F(BranchStaff, BranchWriteRefusedAsDuplicateGoesBackToTheAgencyCode) {
  seed::agency({.code = "ABC", .name = "Agency Name"});
  seed::location({.code = "LN", .name = "Location Name"});
  LASTAGENCYCODE = "ABC";
  LASTLOCATIONCODE = "LN";
  seed::for_add(BRANCH);
  // The key is still free here, so the check on the location code passes and only the write at the
  // end can find the duplicate.
  t.push({k::kEnter, k::kEnter, k::kEnter, k::kEnter});  // to Address
  t.type("1 High Street");
  t.push({k::kEnter, k::kEnter, k::kEnter, k::kEnter, k::kEnter});
  formtest::Hooked hook(t);
  // Four Enters, the 13 characters of the address and five more Enters make 22 keys, so 22 is the
  // final Enter. Changing the typed text or the number of Enters means changing this number too.
  hook.at(22, [] {  // the last address line waits: the branch appears
    // Seeding overwrites BRA, which the form is still editing, so the operator's entries are saved
    // and put back around it.
    BranchRecord typed = BRA;
    seed::branch({.agency = "ABC", .location = "LN", .address1 = "1 High Street"});
    BRA = typed;
  });
  UPDBRANCH();
  EXPECT_EQ(shown(t, 13, 28, 30), formtest::centred("CREATES DUPLICATE KEY"));
  // A refused write returns to the first field of the form, unlike the check during entry, which
  // stays on the location code.
  cursor_at(5, 12);
  EXPECT_EQ(ACTIONCODE, kAdd);
  EXPECT_EQ(seed::count(BRANCH), 1);
}

TEST_F(BranchStaff, StaffAtALocationWithoutABranchIsAccepted) {
  seed::agency({.code = "ABC", .name = "Agency Name"});
  seed::location({.code = "LN", .name = "Location Name"});
  seed::location({.code = "MA", .name = "Location Name"});
  seed::branch({.agency = "ABC", .location = "LN", .address1 = "1 High Street"});
  LASTAGENCYCODE = "ABC";
  // MA is a location on file but ABC has a branch only at LN; the staff form accepts it all the
  // same.
  LASTLOCATIONCODE = "MA";
  seed::for_add(STAFF);
  t.push({k::kEnter, k::kEnter});
  t.type("jb");
  t.push(k::kEnter);
  t.type("Joe Bloggs");
  t.push(k::kCtrlEnter);
  UPDSTAFF();
  ASSERT_EQ(ACTIONCODE, 0);
  EXPECT_EQ(LASTAGENCYCODE, "ABC");
  EXPECT_EQ(LASTLOCATIONCODE, "MA");
  EXPECT_EQ(LASTSTAFFCODE, "JB");
  STA.AGENCYCODE = "ABC";
  STA.BRANCHCODE = "MA";
  STA.INITIALS = "JB";
  EXPECT_EQ(store::get(STAFF, STAFFKEY), 0);
}

TEST_F(BranchStaff, DuplicateStaffIsRefusedOnTheInitials) {
  seed::agency({.code = "ABC", .name = "Agency Name"});
  seed::location({.code = "LN", .name = "Location Name"});
  seed::staff({.agency = "ABC", .branch = "LN", .initials = "JB", .name = "Staff Name"});
  LASTAGENCYCODE = "ABC";
  LASTLOCATIONCODE = "LN";
  seed::for_add(STAFF);
  t.push({k::kEnter, k::kEnter});
  t.type("JB");
  t.push(k::kEnter);
  UPDSTAFF();
  EXPECT_EQ(shown(t, 18, 30, 30), formtest::centred("CREATES DUPLICATE ENTRY"));
  EXPECT_EQ(t.beeps(), 1);
  cursor_at(13, 30);
  // This test never sets a staff code, so blank means the refused initials were not stored as last
  // used.
  EXPECT_TRUE(LASTSTAFFCODE.blank());
}

}  // namespace
