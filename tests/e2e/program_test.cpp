// The whole program in a real terminal (tmux at 80x25): an operator's day
// from an empty data directory to printed reports. The clock is fixed from
// outside with faketime so that the printed dates are known.
#include "tests/e2e/program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using e2e::DataDir;
using e2e::Program;

// A data directory with the help file, for one test.
struct Register : DataDir {
  explicit Register(const char* name) : DataDir(name) { add_help(); }
};

#define ASSERT_SHOWS(p, r, c, text) ASSERT_TRUE((p).shows(r, c, text)) << (p).dump()

using e2e::enter_fields;

// From the main menu with the bar on choice 3: choice 5, the location code
// LN added to the empty table, and back to the menu.
void add_first_location(Program& p) {
  e2e::Tmux& t = p;
  ASSERT_SHOWS(p, 4, 15, "Harrowdale : Main Menu");
  t.keys({"Down", "Down", "Enter"});
  ASSERT_SHOWS(p, 7, 19, "Harrowdale : Update a Location");
  enter_fields(t, {"LN", "London"});
  ASSERT_SHOWS(p, 3, 19, "Harrowdale : Table of Locations");
  ASSERT_SHOWS(p, 6, 25, "LN     London");
  t.keys({"Escape"});
  ASSERT_SHOWS(p, 4, 15, "Harrowdale : Main Menu");
}

// Agency, location, branch with a picked location, and a staff member:
// the set-up every scenario below starts from.
void set_up_register(Program& p) {
  e2e::Tmux& t = p;
  ASSERT_SHOWS(p, 4, 15, "Harrowdale : Main Menu");
  // Choice 3: the agency table, empty, so the form opens to add at once.
  t.keys({"Down", "Down", "Enter"});
  ASSERT_SHOWS(p, 2, 4, "Harrowdale : Update Agency General Details");
  enter_fields(t, {"ABC", "Alpha Agency", "Reliable"});
  ASSERT_SHOWS(p, 3, 18, "Harrowdale : Table of Agencies");
  ASSERT_SHOWS(p, 6, 19, "ABC   Alpha Agency");
  t.keys({"Escape"});
  add_first_location(p);
  if (::testing::Test::HasFatalFailure()) return;
  // Choice 4: branches. The agency code is filled in from the agency just
  // added; an unknown location code opens the location lookup.
  ASSERT_SHOWS(p, 4, 15, "Harrowdale : Main Menu");
  t.keys({"Up", "Enter"});
  ASSERT_SHOWS(p, 2, 3, "Harrowdale : Update Branch Details");
  ASSERT_SHOWS(p, 5, 12, "ABC Name: Alpha Agency");
  t.keys({"Enter"});
  t.type("LX");
  t.keys({"Enter"});
  ASSERT_SHOWS(p, 3, 19, "Harrowdale : Location Selection");
  ASSERT_SHOWS(p, 6, 25, "LN     London");
  t.keys({"Enter"});
  ASSERT_SHOWS(p, 6, 12, "LN  Name: London");
  enter_fields(t, {"good", "0207 123", "1 High St", "0207 124", "Soho", "", ""});
  ASSERT_SHOWS(p, 3, 19, "Harrowdale : Table of Branches");
  ASSERT_SHOWS(p, 6, 25, "ABC   LN    London");
  t.keys({"Escape"});
  // Choice 6: staff, with agency and branch filled in from the branch.
  ASSERT_SHOWS(p, 4, 15, "Harrowdale : Main Menu");
  t.keys({"Down", "Down", "Enter"});
  ASSERT_SHOWS(p, 7, 19, "Harrowdale : Update Staff Details");
  ASSERT_SHOWS(p, 10, 30, "ABC Alpha Agency");
  ASSERT_SHOWS(p, 11, 30, "LN  London");
  t.keys({"Enter", "Enter"});
  enter_fields(t, {"JS", "Jane Smith", ""});
  ASSERT_SHOWS(p, 3, 18, "Harrowdale:Table of Staff by Branch");
  ASSERT_SHOWS(p, 6, 18, "ABC   LN   JS   Jane Smith");
  t.keys({"Escape"});
  ASSERT_SHOWS(p, 4, 15, "Harrowdale : Main Menu");
}

TEST(Program, AgenciesAndLocationsAreKeptFromAFirstRun) {
  Register reg("agencies");
  const std::string& dir = reg.dir();
  {
    Program p(dir, false);
    e2e::Tmux& t = p;
    ASSERT_EQ(t.error(), "");
    ASSERT_SHOWS(p, 4, 15, "Harrowdale : Main Menu");
    if (reg.holds_the_files()) {
      for (const char* f : {"AGENCY.DAT", "BRANCH.DAT", "STAFF.DAT", "CONTACT.DAT", "LOCATION.DAT"})
        EXPECT_TRUE(fs::exists(dir + "/" + f)) << f;
    } else {
      EXPECT_FALSE(fs::exists(dir + "/AGENCY.DAT"));  // the tables are the server's
    }
    t.keys({"Down", "Down", "Enter"});
    ASSERT_SHOWS(p, 2, 4, "Harrowdale : Update Agency General Details");
    ASSERT_SHOWS(p, 9, 28, "     Record will be Added     ");
    enter_fields(t, {"XYZ", "Xylo Agency", ""});
    ASSERT_SHOWS(p, 6, 19, "XYZ   Xylo Agency");
    // A second agency that sorts first: the page is rebuilt from it.
    t.keys({"IC"});
    ASSERT_SHOWS(p, 2, 4, "Harrowdale : Update Agency General Details");
    enter_fields(t, {"ABC", "Alpha Agency", ""});
    ASSERT_SHOWS(p, 6, 19, "ABC   Alpha Agency");
    ASSERT_SHOWS(p, 7, 19, "XYZ   Xylo Agency");
    // A duplicate code is refused on the field.
    t.keys({"IC"});
    ASSERT_SHOWS(p, 2, 4, "Harrowdale : Update Agency General Details");
    t.type("ABC");
    t.keys({"Enter"});
    ASSERT_SHOWS(p, 9, 28, "    CREATES DUPLICATE ENTRY   ");
    t.keys({"Escape"});
    if (!p.shows(3, 18, "Harrowdale : Table of Agencies", 1000)) t.keys({"Escape"});
    ASSERT_SHOWS(p, 3, 18, "Harrowdale : Table of Agencies");
    ASSERT_SHOWS(p, 6, 19, "ABC   Alpha Agency");
    // Delete the record under the bar (row 1, ABC).
    t.keys({"DC"});
    ASSERT_SHOWS(p, 9, 28, "     Press Enter to Delete    ");
    t.keys({"Enter"});
    ASSERT_SHOWS(p, 6, 19, "XYZ   Xylo Agency");
    ASSERT_SHOWS(p, 7, 19, "                 ");
    t.keys({"Escape"});
    // A location code; Esc leaves its table, Esc on the menu ends the
    // program.
    add_first_location(p);
    if (HasFatalFailure()) return;
    ASSERT_SHOWS(p, 4, 15, "Harrowdale : Main Menu");
    t.keys({"Escape"});
    ASSERT_TRUE(t.wait_exit());
    EXPECT_EQ(t.exit_status(), 0);
  }
  e2e::remove_tree(dir);
}

// The windows reach the real terminal through the ncurses back end exactly
// as their golden dumps hold them, hues and cursor too: window, title
// labels, menu bars and the swapped highlight, an edited field shown
// swapped, a table's bar, a frame in its own hue; F1 shows the shipped help
// topic of a window and finds none on the main menu and the date prompt.
TEST(Program, HuesAndHelpInTheTerminal) {
  Register reg("hues");
  const std::string& dir = reg.dir();
  {
    Program p(dir, false);
    e2e::Tmux& t = p;
    ASSERT_EQ(t.error(), "");
    ASSERT_SHOWS(p, 4, 15, "Harrowdale : Main Menu");
    // The main menu exactly as the in-process tests see it: the highlight
    // swaps 0x70 over choice 1's text only.
    EXPECT_TRUE(
        e2e::shows_golden(t, "shell/windows/MENU.txt", "opened, the bar on the first choice"));
    // No topic: F1 opens nothing and the menu takes the next key.
    t.keys({"F1"});
    t.keys({"Down"});
    ASSERT_TRUE(t.wait_until([&](const auto&) { return p.hue(10, 28) == 0x07; })) << p.dump();
    ASSERT_SHOWS(p, 4, 15, "Harrowdale : Main Menu");
    // Choice 3 on an empty file: the agency form, its code field edited.
    t.keys({"Down", "Enter"});
    ASSERT_SHOWS(p, 2, 4, "Harrowdale : Update Agency General Details");
    EXPECT_TRUE(e2e::shows_golden(t, "e2e/windows/UPDAGENCY.txt",
                                  "adding over the main menu, in the code field"));
    enter_fields(t, {"ABC", "Alpha Agency", ""});
    ASSERT_SHOWS(p, 3, 18, "Harrowdale : Table of Agencies");
    ASSERT_SHOWS(p, 6, 19, "ABC   Alpha Agency");
    // The table (window at row 1, column 16): the bar over columns 3-45.
    EXPECT_TRUE(e2e::shows_golden(t, "e2e/windows/TBLAGENCY.txt", "one agency, the bar on it"));
    // F1: the table's topic from the shipped help file; Esc closes it.
    t.keys({"F1"});
    ASSERT_TRUE(t.wait_for("Table of Agencies  ")) << p.dump();
    t.keys({"End"});  // the fallback keys close the topic
    ASSERT_TRUE(t.wait_for("Fallback keys: Ctrl-J = Ctrl-Enter")) << p.dump();
    t.keys({"Escape"});
    ASSERT_SHOWS(p, 3, 18, "Harrowdale : Table of Agencies");
    t.keys({"Escape"});
    ASSERT_SHOWS(p, 4, 15, "Harrowdale : Main Menu");
    // The date prompt: its frame bright white on blue, the date edited.
    t.keys({"End", "Enter"});
    ASSERT_SHOWS(p, 6, 19, "Harrowdale : Report Request Menu");
    t.keys({"Down", "Down", "Enter"});
    ASSERT_SHOWS(p, 8, 18, "Print all contacts with Agencies since :-");
    EXPECT_TRUE(
        e2e::shows_golden(t, "e2e/windows/UPDFROM.txt", "over the report menu, no date yet"));
    // No topic here either: F1 opens nothing and the date is still typed.
    t.keys({"F1"});
    t.type("1");
    ASSERT_SHOWS(p, 8, 60, "1");
    ASSERT_SHOWS(p, 8, 18, "Print all contacts with Agencies since :-");
    t.keys({"C-x"});
    ASSERT_SHOWS(p, 6, 19, "Harrowdale : Report Request Menu");
    t.keys({"C-x"});
    ASSERT_SHOWS(p, 4, 15, "Harrowdale : Main Menu");
    t.keys({"Escape"});
    ASSERT_TRUE(t.wait_exit());
    EXPECT_EQ(t.exit_status(), 0);
  }
  e2e::remove_tree(dir);
}

TEST(Program, LookupsDefaultsAndTheIntegrityWarning) {
  Register reg("register");
  const std::string& dir = reg.dir();
  {
    Program p(dir, false);
    ASSERT_EQ(p.error(), "");
    set_up_register(p);
    if (HasFatalFailure()) return;
    e2e::Tmux& t = p;
    // Deleting the agency is refused while its branch and staff exist, and
    // the warning shows the whole message.
    t.keys({"Up", "Up", "Up", "Enter"});
    ASSERT_SHOWS(p, 3, 18, "Harrowdale : Table of Agencies");
    t.keys({"DC"});
    ASSERT_SHOWS(p, 6, 29, "Delete : Integrity Warning");
    std::string shown = p.dump();
    std::string words;
    for (int r = 9; r <= 10; ++r) words += p.at(r, 15, 52) + " ";
    for (const char* w :
         {"Other", "information", "exists", "for", "this", "Agency,delete", "not", "allowed"})
      EXPECT_NE(words.find(w), std::string::npos) << w << "\n" << shown;
    ASSERT_SHOWS(p, 12, 19, "Press Enter to resume");
    t.keys({"Enter"});
    ASSERT_SHOWS(p, 3, 18, "Harrowdale : Table of Agencies");
    ASSERT_SHOWS(p, 6, 19, "ABC   Alpha Agency");
    t.keys({"C-x"});
    ASSERT_SHOWS(p, 4, 15, "Harrowdale : Main Menu");
    t.keys({"C-x"});
    ASSERT_TRUE(t.wait_exit());
    EXPECT_EQ(t.exit_status(), 0);
  }
  e2e::remove_tree(dir);
}

// The expected printer bytes, built from the report layouts.
std::string pad(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}
std::string cols(std::initializer_list<std::pair<int, std::string>> items) {
  std::string line;
  for (const auto& [col, text] : items) {
    line = pad(line, static_cast<std::size_t>(col - 1));
    line += text;
  }
  return line;
}
const std::string CR = "\r", LF = "\n", FF = "\f";

std::string agency_listing() {
  std::string out = CR + LF + CR + FF + CR;
  std::string h =
      cols({{65, "Date :"}, {72, "22/12/26"}}) + LF + CR +
      cols({{28, "Agency / Branch Listing"}, {65, std::string(15, '-')}}) + LF + CR +
      cols({{28, std::string(23, '-')}}) + LF + LF + CR +
      cols({{1, "Agency Code   :"}, {17, "ABC"}, {25, "Name :"}, {32, pad("Alpha Agency", 35)}}) +
      LF + CR + std::string(11, '-') + LF + CR +
      cols({{1, "Agency Rating :"}, {17, pad("Reliable", 55)}}) + LF + LF + CR +
      std::string(78, '-') + CR + LF + CR;
  std::string block = LF + CR +
                      cols({{1, "Branch        :"},
                            {17, "LN"},
                            {21, pad("London", 20)},
                            {45, "Address :"},
                            {55, pad("1 High St", 20)}}) +
                      LF + CR + cols({{1, "------"}, {55, pad("Soho", 20)}}) + LF + CR +
                      cols({{1, "Telephone No  :"}, {17, pad("0207 123", 12)}, {55, pad("", 20)}}) +
                      LF + CR +
                      cols({{1, "FAX No        :"}, {17, pad("0207 124", 12)}, {55, pad("", 20)}}) +
                      LF + LF + CR + cols({{1, "Comments      :"}, {17, pad("GOOD", 30)}}) + LF +
                      LF + CR + cols({{25, std::string(33, '-')}}) + CR + LF + CR;
  out += h + CR + block + CR + LF + CR + CR;
  // Footer: fill to 49 body lines (10 printed), then page 1.
  out += CR + std::string(39, '\n') + LF + CR + cols({{118, "PAGE"}, {123, "  1"}}) + CR + LF + CR +
         FF + CR;
  return out;
}

std::string contact_report(bool current) {
  std::string out = CR + LF + CR + FF + CR;
  out += cols({{66, "Date:"}, {72, "22/12/26"}}) + LF + CR;
  out += (current ? cols({{29, "List of Current Contacts"}, {66, std::string(14, '-')}})
                  : cols({{29, "List of Agency Contacts"}, {66, std::string(14, '-')}})) +
         LF + CR + cols({{29, std::string(24, '-')}}) + CR + LF + LF + CR;
  if (current) {
    out += cols({{1, "Agency Name :"}, {15, "ABC"}, {20, pad("Alpha Agency", 35)}}) + LF + CR +
           std::string(11, '-') + CR + LF + LF + CR;
    out += std::string(79, '-') + LF + CR +
           cols({{1, "Branch      :"},
                 {15, "LN"},
                 {20, pad("London", 20)},
                 {40, " "},
                 {43, "Telephone :"},
                 {55, pad("0207 123", 12)}}) +
           LF + CR + "------" + CR + LF + CR;
    out += cols({{1, "22/12/26"},
                 {10, ": Contacted  (by) -"},
                 {30, " "},
                 {31, pad("Jane Smith", 30)}}) +
           LF + CR + cols({{12, pad("Second call", 59)}}) + CR + LF + CR;
  } else {
    out += cols({{1, "Agency Name :"}, {15, pad("Alpha Agency", 35)}}) + LF + CR +
           std::string(11, '-') + CR + LF + LF + CR;
    out += std::string(79, '-') + LF + CR +
           cols({{1, "Branch :"},
                 {10, pad("London", 20)},
                 {30, " "},
                 {33, "Telephone :"},
                 {45, pad("0207 123", 12)}}) +
           LF + CR + "------" + CR + LF + CR;
    out +=
        cols(
            {{1, "22/12/26"}, {10, ": Contacted (by) -"}, {29, " "}, {30, pad("Jane Smith", 30)}}) +
        LF + CR + cols({{12, pad("Second call", 59)}}) + CR + LF + CR;
  }
  out += CR + LF + LF + LF + LF + CR;  // branch footer
  out += CR + LF + CR;                 // agency footer
  out += CR;                           // end
  // Fill to 55 body lines (13 printed), then the form feed footer.
  out += CR + std::string(42, '\n') + CR + LF + CR + FF + CR;
  return out;
}

TEST(Program, ContactsAreLoggedListedAndPrinted) {
  Register reg("contacts");
  const std::string& dir = reg.dir();
  {
    Program p(dir, true);
    ASSERT_EQ(p.error(), "");
    set_up_register(p);
    if (HasFatalFailure()) return;
    e2e::Tmux& t = p;
    // Choice 2: the contact log, empty, so the form opens to add at once
    // with the last-used codes and today's date.
    t.keys({"Home", "Down", "Enter"});
    ASSERT_SHOWS(p, 2, 4, "Harrowdale : Update an Agency Contact");
    ASSERT_SHOWS(p, 5, 12, "ABC");
    ASSERT_SHOWS(p, 5, 32, "Alpha Agency");
    ASSERT_SHOWS(p, 6, 12, "LN");
    ASSERT_SHOWS(p, 6, 32, "London");
    ASSERT_SHOWS(p, 6, 61, "0207 123");
    ASSERT_SHOWS(p, 7, 22, "JS");
    ASSERT_SHOWS(p, 7, 32, "Jane Smith");
    ASSERT_SHOWS(p, 9, 20, "22/12/26");
    // The first contact: initials not on file picked again from the staff
    // lookup, two days ago, not current, details past line 10.
    t.keys({"Enter", "Enter", "End", "BSpace", "BSpace"});
    t.type("XX");
    t.keys({"Enter"});
    ASSERT_SHOWS(p, 3, 18, "Harrowdale : Staff Selection");
    ASSERT_SHOWS(p, 6, 18, "ABC   LN   JS   Jane Smith");
    t.keys({"Enter"});
    ASSERT_SHOWS(p, 7, 22, "JS Name : Jane Smith");
    t.type("20/12/26");
    t.keys({"Enter", "Enter"});
    t.type("N");
    t.keys({"Enter"});
    t.type("First call");
    t.keys({"Enter"});
    t.type("Met the branch manager.");
    for (int i = 0; i < 10; ++i) t.keys({"Down"});
    t.keys({"Home"});
    t.type("Line eleven");
    ASSERT_SHOWS(p, 21, 2, "Line eleven");
    t.keys({"Tab"});
    ASSERT_SHOWS(p, 3, 3, "Harrowdale : Table of Contacts");
    ASSERT_SHOWS(p, 6, 2, "ABC LN 20/12/26 JS First call");
    // The second contact by Ctrl-Enter: the pass stops at the empty
    // Concise Detail with both flags taken as "Y".
    t.keys({"IC"});
    ASSERT_SHOWS(p, 2, 4, "Harrowdale : Update an Agency Contact");
    ASSERT_SHOWS(p, 9, 20, "22/12/26");
    t.keys({"C-j"});
    t.type("Second call");
    t.keys({"C-j"});
    ASSERT_SHOWS(p, 3, 3, "Harrowdale : Table of Contacts");
    ASSERT_SHOWS(p, 6, 2, "ABC LN 20/12/26 JS First call");
    ASSERT_SHOWS(p, 7, 2, "ABC LN 22/12/26 JS Second call");
    t.keys({"Escape"});
    // Choice 1: only the current contact.
    ASSERT_SHOWS(p, 4, 15, "Harrowdale : Main Menu");
    t.keys({"Home", "Enter"});
    ASSERT_SHOWS(p, 3, 4, "Harrowdale : Table of latest Agency Contacts");
    ASSERT_SHOWS(p, 6, 2, "ABC LN 22/12/26 JS Second call");
    ASSERT_SHOWS(p, 7, 2, "                              ");
    t.keys({"Escape"});
    // The three reports.
    ASSERT_SHOWS(p, 4, 15, "Harrowdale : Main Menu");
    t.keys({"End", "Enter"});
    ASSERT_SHOWS(p, 6, 19, "Harrowdale : Report Request Menu");
    t.keys({"Enter"});
    ASSERT_TRUE(
        t.wait_until([&](const auto&) { return p.printed().size() >= agency_listing().size(); }));
    t.keys({"Down", "Enter"});
    std::string want = agency_listing() + contact_report(true);
    ASSERT_TRUE(t.wait_until([&](const auto&) { return p.printed().size() >= want.size(); }));
    t.keys({"Down", "Enter"});
    ASSERT_SHOWS(p, 8, 18, "Print all contacts with Agencies since :-");
    t.type("20/12/26");
    t.keys({"Enter"});
    want += contact_report(false);
    ASSERT_TRUE(t.wait_until([&](const auto&) { return p.printed().size() >= want.size(); }));
    EXPECT_EQ(p.printed(), want);
    t.keys({"Escape"});
    ASSERT_SHOWS(p, 4, 15, "Harrowdale : Main Menu");
    t.keys({"Escape"});
    ASSERT_TRUE(t.wait_exit());
    EXPECT_EQ(t.exit_status(), 0);
  }
  e2e::remove_tree(dir);
}

}  // namespace
