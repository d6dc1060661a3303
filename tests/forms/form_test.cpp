// The form engine, through the agency and location forms: duplicate checks
// on the field and at the write, the completion pass, the delete path, Esc,
// the last-used codes and what a failed write leaves.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "data/globals.h"
#include "data/procedures.h"
#include "runtime/term/keys.h"
#include "tests/forms/support.h"
#include "tests/support/capabilities.h"
#include "tests/support/fault.h"
#include "tests/support/harness.h"
#include "tests/support/seed.h"

using formtest::shown;
using harness::ProgramEnded;
namespace k = keys;

namespace {

const std::string kDeleteMsg = formtest::centred("Press Enter to Delete");
const std::string kDupEntry = formtest::centred("CREATES DUPLICATE ENTRY");
const std::string kDupKey = formtest::centred("CREATES DUPLICATE KEY");

class AgencyForm : public ::testing::Test {
 protected:
  harness::Session s;
  term::Scripted& t = s.term();

  // Message line of UPDAGENCY (row 9, column 28) as last shown.
  std::string message() const { return shown(t, 9, 28, 30); }
  bool on_file(const char* code) {
    AGY.AGENCYCODE = code;
    return store::get(AGENCY, AGENCYKEY) == 0;
  }
};

TEST_F(AgencyForm, AddWritesTheRecordAndSetsTheLastUsedCodes) {
  LASTLOCATIONCODE = "LN";
  LASTSTAFFCODE = "JB";
  seed::for_add(AGENCY);
  t.type(" ab");
  t.push(k::kEnter);
  t.type("Smith & Co");
  t.push({k::kEnter, k::kEnter});
  UPDAGENCY();
  EXPECT_FALSE(t.ran_out());
  EXPECT_EQ(ACTIONCODE, 0);
  ASSERT_TRUE(on_file("AB"));  // upper case, left-justified
  EXPECT_EQ(AGY.AGENCYNAME.trimmed(), "Smith & Co");
  EXPECT_EQ(LASTAGENCYCODE, "AB");
  EXPECT_TRUE(LASTLOCATIONCODE.blank());
  EXPECT_TRUE(LASTSTAFFCODE.blank());
  // The table reads the new record back through pointer().
  EXPECT_EQ(store::pointer(AGENCY), 1);
}

TEST_F(AgencyForm, LastUsedCodesChangeEvenWhenTheFormIsAbandoned) {
  seed::for_add(AGENCY);
  t.type("NEW");
  t.push({k::kEnter, k::kCtrlEsc});
  UPDAGENCY();
  EXPECT_EQ(ACTIONCODE, kAdd);
  EXPECT_EQ(LASTAGENCYCODE, "NEW");
  EXPECT_EQ(seed::count(AGENCY), 0);
}

TEST_F(AgencyForm, DuplicateCodeIsRefusedOnTheField) {
  seed::agency({.code = "ABC", .name = "Agency Name"});
  seed::for_add(AGENCY);
  t.type("ABC");
  t.push(k::kEnter);
  UPDAGENCY();  // the script runs out in the code field: Ctrl-Esc
  EXPECT_TRUE(t.ran_out());
  EXPECT_EQ(message(), kDupEntry);
  EXPECT_EQ(t.beeps(), 1);
  // The cursor stays in the code field.
  EXPECT_EQ(t.shown().cursor_row, 5);
  EXPECT_EQ(t.shown().cursor_col, 20);
  EXPECT_EQ(ACTIONCODE, kAdd);
  EXPECT_EQ(seed::count(AGENCY), 1);
  EXPECT_TRUE(LASTAGENCYCODE.blank());
}

TEST(AgencyFormChange, KeepsItsOwnCodeButNotAnother) {
  struct Case {
    const char* typed;
    bool written;
  } cases[] = {{"XYZ", true}, {"ABC", false}, {"QQQ", true}};
  for (const Case& c : cases) {
    harness::Session s;
    seed::agency({.code = "ABC", .name = "Agency Name"});
    std::int32_t xyz = seed::agency({.code = "XYZ", .name = "Old"});
    seed::for_record(AGENCY, xyz, kChange);
    s.term().type(c.typed);
    s.term().push(k::kCtrlEnter);
    UPDAGENCY();
    EXPECT_EQ(ACTIONCODE == 0, c.written) << c.typed;
    EXPECT_EQ(s.term().beeps(), c.written ? 0 : 1) << c.typed;
    ASSERT_EQ(store::get(AGENCY, xyz), 0);
    EXPECT_EQ(AGY.AGENCYCODE, c.written ? c.typed : "XYZ") << c.typed;
    EXPECT_EQ(seed::count(AGENCY), 2) << c.typed;
  }
}

TEST_F(AgencyForm, CompletionPassStopsOnADuplicateCode) {
  seed::agency({.code = "ABC", .name = "Agency Name"});
  seed::for_add(AGENCY);
  t.type("ABC");
  t.push(k::kCtrlEnter);
  UPDAGENCY();
  EXPECT_TRUE(t.ran_out());
  EXPECT_EQ(message(), kDupEntry);
  EXPECT_EQ(t.beeps(), 1);
  EXPECT_EQ(t.shown().cursor_col, 20);
  EXPECT_EQ(seed::count(AGENCY), 1);
}

TEST_F(AgencyForm, CompletionPassWritesFromAnyField) {
  seed::for_add(AGENCY);
  t.type("ABC");
  t.push(k::kEnter);
  t.type("Name");
  t.push(k::kCtrlEnter);  // in the name field: the rating completes too
  UPDAGENCY();
  EXPECT_FALSE(t.ran_out());
  EXPECT_EQ(ACTIONCODE, 0);
  EXPECT_TRUE(on_file("ABC"));
  EXPECT_EQ(AGY.AGENCYNAME.trimmed(), "Name");
}

TEST_F(AgencyForm, CompletionPassStopsOnARequiredBlankField) {
  seed::for_add(AGENCY);
  t.type("ABC");
  t.push(k::kCtrlEnter);  // the name is blank
  UPDAGENCY();
  EXPECT_TRUE(t.ran_out());
  EXPECT_EQ(seed::count(AGENCY), 0);
  EXPECT_EQ(t.shown().cursor_row, 5);
  EXPECT_EQ(t.shown().cursor_col, 32);
}

TEST_F(AgencyForm, EscRestoresAChangedFieldBeforeItAbandons) {
  std::int32_t rec = seed::agency({.code = "ABC", .name = "Name"});
  // One Esc restores the code, which is then written unchanged.
  seed::for_record(AGENCY, rec, kChange);
  t.type("Q");
  t.push({k::kEsc, k::kCtrlEnter});
  UPDAGENCY();
  EXPECT_EQ(ACTIONCODE, 0);
  EXPECT_TRUE(on_file("ABC"));
  EXPECT_FALSE(on_file("QBC"));

  // A second Esc reaches the first marker and abandons.
  seed::for_record(AGENCY, rec, kChange);
  t.type("Q");
  t.push({k::kEsc, k::kEsc});
  UPDAGENCY();
  EXPECT_FALSE(t.ran_out());
  EXPECT_EQ(ACTIONCODE, kChange);
  EXPECT_EQ(AGY.AGENCYCODE, "ABC");
}

TEST_F(AgencyForm, EscWalksBackThroughEnteredFieldsToTheFirstMarker) {
  std::int32_t rec = seed::agency({.code = "ABC", .name = "Name"});
  seed::for_record(AGENCY, rec, kChange);
  t.push({k::kEnter, k::kEnter, k::kEsc, k::kEsc, k::kEsc});
  UPDAGENCY();
  EXPECT_FALSE(t.ran_out());
  EXPECT_EQ(ACTIONCODE, kChange);
}

TEST(AgencyFormDelete, StartsOnTheConfirmation) {
  struct Case {
    const char* name;
    std::initializer_list<int> keys;
    bool deleted;
    int beeps;
  } cases[] = {
      {"Enter", {k::kEnter}, true, 0},
      {"Ctrl-Enter", {k::kCtrlEnter}, true, 0},
      {"other key, then Enter", {'x', k::kEnter}, true, 1},
      {"Up: the confirmation again", {k::kUp, k::kEnter}, true, 0},
      {"Esc abandons", {k::kEsc}, false, 0},
  };
  for (const Case& c : cases) {
    harness::Session fresh;
    term::Scripted& ft = fresh.term();
    std::int32_t rec = seed::agency({.code = "ABC", .name = "Name"});
    seed::for_record(AGENCY, rec, kDelete);
    ft.push(c.keys);
    UPDAGENCY();
    EXPECT_FALSE(ft.ran_out()) << c.name;
    EXPECT_EQ(shown(ft, 9, 28, 30), kDeleteMsg) << c.name;
    EXPECT_EQ(shown(ft, 5, 20, 3), "ABC") << c.name;  // the record stands above it
    EXPECT_EQ(ft.beeps(), c.beeps) << c.name;
    EXPECT_EQ(ACTIONCODE, c.deleted ? 0 : kDelete) << c.name;
    EXPECT_EQ(seed::count(AGENCY), c.deleted ? 0 : 1) << c.name;
  }
}

TEST_F(AgencyForm, DuplicateAtTheWriteGoesBackToTheFirstDataField) {
  seed::for_add(AGENCY);
  t.type("ABC");
  t.push(k::kEnter);
  t.type("Name");
  t.push(k::kEnter);
  // While the rating waits, ABC appears on file.
  AgencyRecord typed{};
  formtest::Hooked hook(t);
  hook.at(10, [&] {
    typed = AGY;
    seed::agency({.code = "ABC", .name = "Other"});
    AGY = typed;
  });
  t.push(k::kEnter);  // rating: the last marker writes
  UPDAGENCY();
  EXPECT_TRUE(t.ran_out());
  EXPECT_EQ(message(), kDupKey);
  EXPECT_EQ(t.shown().cursor_col, 20);
  EXPECT_EQ(ACTIONCODE, kAdd);
  EXPECT_EQ(seed::count(AGENCY), 1);
}

// A failed write (not a duplicate key) is shown on the stop message; after
// Enter there the form stays open with the error on its message line and
// nothing reported as done.
//
// The files are opened through the fault seam, so it is installed first.
struct FaultSeam {
  FaultSeam() { store::fault::install(); }
  ~FaultSeam() {
    store::fault::clear();
    store::fault::uninstall();
  }
};

const std::string kDiskFull = formtest::centred(store::text_of(store::kDiskFull));

class FailedWrite : public ::testing::Test {
 protected:
  FaultSeam seam;
  harness::Session s;
  term::Scripted& t = s.term();
  formtest::Hooked hook{t};

  void SetUp() override {
    SKIP_WITHOUT_FILES_OF_THEIR_OWN(AGENCY.decl(), "file to inject a full disk under");
  }
  // Fails every write from just before key `when`.
  void fail_before_key(int when) {
    hook.at(when, [] { store::fault::fail_writes_after(0, SQLITE_FULL); });
  }
  // A new agency ABC whose add fails (key 9, Ctrl-Enter); `on_stop` is the
  // key pressed on the stop message.
  void add_failing(int on_stop) {
    seed::for_add(AGENCY);
    t.type("ABC");
    t.push(k::kEnter);
    t.type("Name");
    fail_before_key(9);
    t.push({k::kCtrlEnter, on_stop});
  }
};

TEST_F(FailedWrite, AddStaysOpenInTheCodeFieldWithTheError) {
  add_failing(k::kEnter);
  UPDAGENCY();
  EXPECT_TRUE(t.ran_out());
  EXPECT_EQ(ACTIONCODE, kAdd);
  EXPECT_EQ(shown(t, 9, 28, 30), kDiskFull);
  EXPECT_EQ(t.shown().cursor_col, 20);  // back in the code field
  store::fault::clear();
  EXPECT_EQ(seed::count(AGENCY), 0);
}

TEST_F(FailedWrite, RetryAfterTheFailureWritesTheRecordAsEdited) {
  add_failing(k::kEnter);
  // Before key 11 the disk has room again; Ctrl-Enter retries from field 2.
  hook.at(11, [] { store::fault::clear(); });
  t.push(k::kCtrlEnter);
  UPDAGENCY();
  EXPECT_FALSE(t.ran_out());
  EXPECT_EQ(ACTIONCODE, 0);
  AGY.AGENCYCODE = "ABC";
  ASSERT_EQ(store::get(AGENCY, AGENCYKEY), 0);
  EXPECT_EQ(AGY.AGENCYNAME.trimmed(), "Name");
}

TEST_F(FailedWrite, EscOnTheStopMessageEndsTheProgram) {
  add_failing(k::kEsc);
  EXPECT_THROW(UPDAGENCY(), ProgramEnded);
}

// Confirmed with Enter or Ctrl-Enter, a failed delete comes back to the
// confirmation with the error shown, and the record stays.
TEST(FailedDelete, GoesBackToItsConfirmation) {
  for (int confirm : {k::kEnter, k::kCtrlEnter}) {
    FaultSeam seam;
    harness::Session s;
    SKIP_WITHOUT_FILES_OF_THEIR_OWN(AGENCY.decl(), "file to inject a full disk under");
    term::Scripted& t = s.term();
    formtest::Hooked hook(t);
    hook.at(1, [] { store::fault::fail_writes_after(0, SQLITE_FULL); });
    std::int32_t rec = seed::agency({.code = "ABC", .name = "Name"});
    seed::for_record(AGENCY, rec, kDelete);
    t.push({confirm, k::kEnter});  // confirm; Enter on the stop message
    UPDAGENCY();
    EXPECT_TRUE(t.ran_out()) << confirm;
    EXPECT_EQ(ACTIONCODE, kDelete) << confirm;
    EXPECT_EQ(shown(t, 9, 28, 30), kDiskFull) << confirm;
    store::fault::clear();
    EXPECT_EQ(seed::count(AGENCY), 1) << confirm;
  }
}

// Abandoned after the failure, the add leaves the table's list as it was.
TEST_F(FailedWrite, AbandonedAfterAFailureLeavesTheTableAsItWas) {
  seed::agency({.code = "ABC", .name = "Abbot"});
  t.push(k::kIns);  // key 1, in the table
  t.type("NEW");
  t.push(k::kEnter);
  t.type("Name");
  fail_before_key(10);
  t.push({k::kCtrlEnter, k::kEnter, k::kEsc});  // fails; stop message; abandon
  TBLAGENCY();                                  // the list is read back on the fallback key
  EXPECT_EQ(ACTIONCODE, 0);
  bool abc = false;
  for (int r = 1; r <= 25; ++r) {
    EXPECT_EQ(t.row(r).find("NEW"), std::string::npos) << r;
    abc = abc || t.row(r).find("ABC") != std::string::npos;
  }
  EXPECT_TRUE(abc);
  store::fault::clear();
  EXPECT_EQ(seed::count(AGENCY), 1);
}

class LocationForm : public ::testing::Test {
 protected:
  harness::Session s;
  term::Scripted& t = s.term();
};

TEST_F(LocationForm, AddsAndRefusesADuplicateWithoutTouchingTheLastUsedCodes) {
  LASTAGENCYCODE = "ABC";
  LASTLOCATIONCODE = "LN";
  seed::for_add(LOCATION);
  t.type("ln");
  t.push(k::kEnter);
  t.type("London");
  t.push(k::kEnter);
  UPDLOCATION();
  EXPECT_EQ(ACTIONCODE, 0);
  LOC.LOCATIONCODE = "LN";
  ASSERT_EQ(store::get(LOCATION, LOCATIONKEY), 0);
  EXPECT_EQ(LOC.LOCATION.trimmed(), "London");

  seed::for_add(LOCATION);
  t.type("LN");
  t.push(k::kEnter);
  UPDLOCATION();
  EXPECT_TRUE(t.ran_out());
  EXPECT_EQ(ACTIONCODE, kAdd);
  EXPECT_EQ(shown(t, 13, 30, 30), kDupEntry);  // window row 8, column 14
  EXPECT_EQ(t.beeps(), 1);
  EXPECT_EQ(seed::count(LOCATION), 1);
  EXPECT_EQ(LASTAGENCYCODE, "ABC");
  EXPECT_EQ(LASTLOCATIONCODE, "LN");
}

}  // namespace
