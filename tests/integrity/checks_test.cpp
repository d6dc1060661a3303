// Delete checks over real files, the warning window's keys and layout, and
// the checks through the forms that call them.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "data/globals.h"
#include "data/procedures.h"
#include "runtime/screen/screen.h"
#include "runtime/term/keys.h"
#include "tests/forms/support.h"
#include "tests/support/golden.h"
#include "tests/support/harness.h"
#include "tests/support/seed.h"

using formtest::shown;
namespace k = keys;

namespace {

constexpr const char* kAgencyText = "Other information exists for this Agency,delete not allowed";
constexpr const char* kBranchText = "Other information exists for this Branch,delete not allowed";
constexpr const char* kStaffText =
    "Contact information exists for the Staff Contact,delete not allowed";
constexpr const char* kLocBranchText = "Branch information is set up for this location";
constexpr const char* kLocStaffText = "Staff information is set up for this location";

// The record to be deleted, in its buffer as the form leaves it.
void agency_to_delete(const char* code) {
  store::clear(AGENCY);
  AGY.AGENCYCODE = code;
}
void branch_to_delete(const char* agency, const char* loc) {
  store::clear(BRANCH);
  BRA.AGENCYCODE = agency;
  BRA.LOCATIONCDE = loc;
  AGY.AGENCYCODE = agency;  // as UPDBRANCH primes it
}
void staff_to_delete(const char* agency, const char* branch, const char* initials) {
  store::clear(STAFF);
  STA.AGENCYCODE = agency;
  STA.BRANCHCODE = branch;
  STA.INITIALS = initials;
}
void location_to_delete(const char* code) {
  store::clear(LOCATION);
  LOC.LOCATIONCODE = code;
}

// Files shared by the cases: agencies AB and ABC (AB sorts just before
// ABC), XYZ with staff but no branch, CON with contacts only.
void seed_files() {
  seed::branch({.agency = "ABC", .location = "LN", .address1 = "1 High Street"});
  seed::branch({.agency = "ABC", .location = "MA", .address1 = "1 High Street"});
  seed::staff({.agency = "XYZ", .branch = "BR", .initials = "JB", .name = "Staff Name"});
  seed::staff({.agency = "ABC", .branch = "MA", .initials = "JB", .name = "Staff Name"});
  seed::contact({.agency = "CON",
                 .location = "LN",
                 .date = 100,
                 .staff = "JB",
                 .info = "Called",
                 .notify = "Y",
                 .print = "Y"});
  seed::contact({.agency = "ABC",
                 .location = "LN",
                 .date = 200,
                 .staff = "MM",
                 .info = "Called",
                 .notify = "Y",
                 .print = "Y"});
  seed::contact({.agency = "ABC",
                 .location = "LN",
                 .date = 300,
                 .staff = "JB",
                 .info = "Called",
                 .notify = "Y",
                 .print = "Y"});
  seed::contact({.agency = "ABC",
                 .location = "BR",
                 .date = 300,
                 .staff = "KK",
                 .info = "Called",
                 .notify = "Y",
                 .print = "Y"});
  seed::contact({.agency = "CON",
                 .location = "GL",
                 .date = 100,
                 .info = "Called",
                 .notify = "Y",
                 .print = "Y"});
  seed::location({.code = "LN", .name = "Location Name"});
  seed::location({.code = "MA", .name = "Location Name"});
  seed::location({.code = "BR", .name = "Location Name"});
  seed::location({.code = "GL", .name = "Location Name"});
}

struct Case {
  const char* name;
  void (*check)();
  void (*prime)();
  const char* text;  // the warning, or none
};

const Case kCases[] = {
    {"agency with branches", CHKAGENCY, [] { agency_to_delete("ABC"); }, kAgencyText},
    {"agency with staff only", CHKAGENCY, [] { agency_to_delete("XYZ"); }, kAgencyText},
    {"agency sorting just before another", CHKAGENCY, [] { agency_to_delete("AB"); }, nullptr},
    {"agency with contacts only", CHKAGENCY, [] { agency_to_delete("CON"); }, nullptr},
    {"agency after every other", CHKAGENCY, [] { agency_to_delete("ZZZ"); }, nullptr},
    {"branch with contacts", CHKBRANCH, [] { branch_to_delete("ABC", "LN"); }, kBranchText},
    {"branch with staff", CHKBRANCH, [] { branch_to_delete("ABC", "MA"); }, kBranchText},
    {"branch with contacts and staff at others", CHKBRANCH, [] { branch_to_delete("ABC", "GL"); },
     nullptr},
    {"staff with a contact at the own branch", CHKSTAFF, [] { staff_to_delete("ABC", "LN", "JB"); },
     kStaffText},
    {"staff whose initials met elsewhere only", CHKSTAFF,
     [] { staff_to_delete("ABC", "MA", "JB"); }, nullptr},
    {"staff at a branch without contacts", CHKSTAFF, [] { staff_to_delete("ZZZ", "LN", "JB"); },
     nullptr},
    {"location named in contacts only", CHKLOCATION, [] { location_to_delete("GL"); }, nullptr},
};

TEST(DeleteChecks, HitsAndMisses) {
  for (const Case& c : kCases) {
    harness::Session s;
    seed_files();
    c.prime();
    INTEGRITYMESSAGE.clear();
    INTEGRITYTEXT.clear();
    DELETEBLOCKED = "N";
    ACTIONCODE = kDelete;
    s.term().push(k::kEnter);  // closes the warning, if one shows
    c.check();
    EXPECT_EQ(DELETEBLOCKED, c.text != nullptr ? "Y" : "N") << c.name;
    EXPECT_EQ(INTEGRITYTEXT, c.text != nullptr ? c.text : "") << c.name;
    EXPECT_EQ(INTEGRITYMESSAGE, Str<50>(c.text != nullptr ? c.text : "")) << c.name;
    EXPECT_EQ(ACTIONCODE, c.text != nullptr ? 0 : kDelete) << c.name;
    EXPECT_EQ(s.term().pending(), c.text != nullptr ? 0u : 1u) << c.name;
  }
}

TEST(DeleteChecks, LocationUsedByABranchAndAStaffRecordWarnsTwice) {
  harness::Session s;
  seed_files();
  location_to_delete("BR");  // no branch at BR: only the staff warning
  DELETEBLOCKED = "N";
  s.term().push(k::kEnter);
  CHKLOCATION();
  EXPECT_EQ(DELETEBLOCKED, "Y");
  EXPECT_EQ(INTEGRITYTEXT, kLocStaffText);
  EXPECT_EQ(s.term().pending(), 0u);

  location_to_delete("MA");
  DELETEBLOCKED = "N";
  s.term().push({k::kEnter, k::kEnter});
  CHKLOCATION();
  EXPECT_EQ(DELETEBLOCKED, "Y");
  EXPECT_EQ(INTEGRITYTEXT, kLocStaffText);  // the second warning
  EXPECT_EQ(s.term().pending(), 0u);
  EXPECT_FALSE(s.term().ran_out());
}

// The warning window: Enter and Ctrl-Enter close it with ACTIONCODE 0, Esc
// and Ctrl-Esc leave it as it was, Up shows the pause again, other keys beep.
TEST(IntegrityWarning, Keys) {
  struct KeyCase {
    const char* name;
    std::initializer_list<int> keys;
    int action;
    int beeps;
  } cases[] = {
      {"Enter", {k::kEnter}, 0, 0},
      {"Ctrl-Enter", {k::kCtrlEnter}, 0, 0},
      {"Esc", {k::kEsc}, kDelete, 0},
      {"Ctrl-Esc", {k::kCtrlEsc}, kDelete, 0},
      {"Up, then Enter", {k::kUp, k::kEnter}, 0, 0},
      {"other keys, then Esc", {'x', k::kDown, k::kEsc}, kDelete, 2},
  };
  for (const KeyCase& c : cases) {
    harness::Session s;
    INTEGRITYMESSAGE = kLocBranchText;
    INTEGRITYTEXT = kLocBranchText;
    ACTIONCODE = kDelete;
    s.term().push(c.keys);
    SHOWINTERROR();
    EXPECT_EQ(ACTIONCODE, c.action) << c.name;
    EXPECT_EQ(s.term().beeps(), c.beeps) << c.name;
    EXPECT_FALSE(s.term().ran_out()) << c.name;
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(s.row(r), std::string(80, ' ')) << c.name;
  }
}

// The window with a text that fits the message field (it stands at window
// row 4, column 3) and with two longer ones (wrapped at a word boundary over
// rows 4 and 5 in columns 2 to 53), against its golden dump.
TEST(IntegrityWarning, WindowAndWholeText) {
  golden::Screens screens;
  struct WarningCase {
    const char* text;
    int focus_col;  // the terminal's cursor on row 9: the message's first character
  } cases[] = {{kLocBranchText, 16}, {kAgencyText, 15}, {kStaffText, 15}};
  for (const WarningCase& c : cases) {
    harness::Session s;
    INTEGRITYMESSAGE = c.text;
    INTEGRITYTEXT = c.text;
    SHOWINTERROR();  // read back on the fallback key
    screens.emplace_back(c.text, s.term().shown());
    EXPECT_EQ(s.term().shown().focus_row, 9) << c.text;
    EXPECT_EQ(s.term().shown().focus_col, c.focus_col) << c.text;
  }
  EXPECT_TRUE(golden::matches("integrity/windows/SHOWINTERROR.txt", screens));
}

TEST(IntegrityWarning, HelpTopic) {
  harness::Session s;
  std::string path = s.dir() + "/TARVEN.HLP";
  std::ofstream(path) << "@INTERROR Topic INTERROR\nText.\n";
  screen::help(path);
  s.term().record_frames(true);
  s.term().push({k::kF1, k::kEsc, k::kEnter});
  INTEGRITYTEXT = kAgencyText;
  INTEGRITYMESSAGE = kAgencyText;
  ACTIONCODE = kDelete;
  SHOWINTERROR();
  EXPECT_TRUE(formtest::ever_shown(s.term(), "Topic INTERROR"));
  EXPECT_EQ(ACTIONCODE, 0);
}

// Through the forms: a refused delete returns before the record is shown,
// with nothing deleted and ACTIONCODE as the warning left it. Behind the
// warning the form's window stands with its texts and empty fields: no
// value of the record, and no name or message left from an earlier one.
TEST(RefusedDelete, ThroughTheForms) {
  struct FormCase {
    const char* name;
    void (*form)();
    store::File* file;
    std::int32_t (*record)();
    int key;
    int action;
    const char* text;  // of the form's window, outside the warning
  } cases[] = {
      {"agency, Enter", UPDAGENCY, &AGENCY,
       [] { return seed::agency({.code = "ABC", .name = "Agency To Go"}); }, k::kEnter, 0,
       "Harrowdale : Update Agency General Details"},
      {"agency, Esc", UPDAGENCY, &AGENCY,
       [] { return seed::agency({.code = "ABC", .name = "Agency To Go"}); }, k::kEsc, kDelete,
       "Harrowdale : Update Agency General Details"},
      {"branch", UPDBRANCH, &BRANCH,
       [] {
         return seed::branch({.agency = "ABC",
                              .location = "ZZ",
                              .telephone = "0123 456",
                              .address1 = "1 High Street"});
       },
       k::kEnter, 0, "Harrowdale : Update Branch Details"},
      {"staff", UPDSTAFF, &STAFF,
       [] {
         return seed::staff(
             {.agency = "ABC", .branch = "LN", .initials = "MM", .name = "Staff To Go"});
       },
       k::kEsc, kDelete, "F1=Help    ESC=Abandon    ^Enter=Update & Return"},
      {"location", UPDLOCATION, &LOCATION,
       [] { return seed::location({.code = "ZZ", .name = "Place To Go"}); }, k::kEnter, 0,
       "F1=Help   ESC=Abandon   ^Enter=Update & Return"},
  };
  // Texts that must not show outside the warning (rows 6-14, columns 14-67).
  const char* const kValues[] = {
      "ABC",       "ZZ",          "LN",       "MM",       "To Go",
      "0123 456",  "High Street", "Leftover", "Agency 0", "Location Name",
      "Staff Name"};
  for (const FormCase& c : cases) {
    harness::Session s;
    seed_files();
    seed::staff({.agency = "ABC", .branch = "ZZ", .initials = "ZZ", .name = "Staff Name"});
    std::int32_t rec = c.record();
    int before = seed::count(*c.file);
    // Names and a message from a record looked at before.
    AGY.AGENCYNAME = "Agency 06";
    LOC.LOCATION = "Leftover place";
    FORMMESSAGE = "Leftover message";
    seed::for_record(*c.file, rec, kDelete);
    s.term().push({c.key, k::kEnter});  // the Enter would confirm the delete
    c.form();
    std::string behind;
    for (int r = 1; r <= 25; ++r) {
      std::string row = s.term().row(r);
      if (r >= 6 && r <= 14) row.replace(13, 54, 54, ' ');
      behind += row + "\n";
    }
    EXPECT_NE(behind.find(c.text), std::string::npos) << c.name << "\n" << behind;
    for (const char* v : kValues)
      EXPECT_EQ(behind.find(v), std::string::npos) << c.name << ": " << v << "\n" << behind;
    EXPECT_EQ(ACTIONCODE, c.action) << c.name;
    EXPECT_EQ(DELETEBLOCKED, "Y") << c.name;
    EXPECT_EQ(s.term().pending(), 1u) << c.name;
    EXPECT_EQ(seed::count(*c.file), before) << c.name;
  }
}

TEST(RefusedDelete, AllowedDeleteGoesOnToTheConfirmation) {
  harness::Session s;
  seed_files();
  std::int32_t rec = seed::agency({.code = "AB", .name = "Agency Name"});
  seed::for_record(AGENCY, rec, kDelete);
  s.term().push(k::kEnter);
  UPDAGENCY();
  EXPECT_EQ(DELETEBLOCKED, "N");
  EXPECT_EQ(ACTIONCODE, 0);
  EXPECT_EQ(seed::count(AGENCY), 0);
}

}  // namespace
