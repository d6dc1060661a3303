// Every table's window as the operator sees it, against its golden dump, and
// its help topic.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "data/globals.h"
#include "data/procedures.h"
#include "runtime/screen/screen.h"
#include "runtime/store/store.h"
#include "runtime/term/keys.h"
#include "tests/support/golden.h"
#include "tests/tables/fixture.h"

namespace tables_test {
namespace {

struct Window {
  const char* name;
  void (*proc)();
};

const Window kWindows[] = {
    {"TBLAGENCY", TBLAGENCY}, {"TBLBRANCH", TBLBRANCH},     {"TBLLOCATION", TBLLOCATION},
    {"TBLSTAFF", TBLSTAFF},   {"TBLCONTACT", TBLCONTACT},   {"TBLNOTIFY", TBLNOTIFY},
    {"ENQAGENCY", ENQAGENCY}, {"ENQLOCATION", ENQLOCATION}, {"ENQBRANCH", ENQBRANCH},
    {"ENQSTAFF", ENQSTAFF},
};

class WindowsTest : public TablesTest {
 protected:
  // Blank buffers, no current records (as after a lookup's failed get), and
  // the contact whose agency ENQBRANCH and ENQSTAFF list.
  static void open_as_caller() {
    reset_globals();
    for (const DataFile& d : kDataFiles) store::get(*d.file, 0);
    CON.AGENCYCODE = "ABC";
    CON.LOCATIONCODE = "LO";
  }
  void SetUp() override {
    add_agency("ABC", "Agency ABC");
    add_location("LO", "London");
    add_branch("ABC", "LO");
    add_staff("ABC", "LO", "JS", "Jo Smith");
    add_contact("ABC", "LO", dates::day_number(2026, 12, 22), "JS", "Met the manager", "Y");
    // Two more rows, so that the bar can leave the first.
    add_agency("ABD", "Agency ABD");
    add_agency("ABE", "Agency ABE");
    add_location("LP", "Paris");
    add_location("LQ", "Rome");
    add_branch("ABC", "LP");
    add_branch("ABC", "LQ");
    add_staff("ABC", "LO", "KK", "Kim Kay");
    add_staff("ABC", "LO", "MM", "Max Mo");
    add_contact("ABC", "LO", dates::day_number(2026, 12, 23), "KK", "Phoned", "Y");
    add_contact("ABC", "LO", dates::day_number(2026, 12, 24), "MM", "Wrote", "Y");
  }
};

// Each window as opened on the first page, and with the bar moved to the
// second row (the first row then shows its paint where no field stands),
// against its golden dump.
TEST_F(WindowsTest, EveryWindowAsDeclared) {
  for (const Window& w : kWindows) {
    SCOPED_TRACE(w.name);
    open_as_caller();
    const bool lookup = w.name[0] == 'E';
    ACTIONCODE = lookup ? 4 : 0;
    run(w.proc, {});
    EXPECT_EQ(ACTIONCODE, lookup ? 4 : 0);
    const term::Frame opened = last();
    open_as_caller();
    run(w.proc, {keys::kDown});
    EXPECT_TRUE(golden::matches(
        std::string("tables/windows/") + w.name + ".txt",
        {{"opened on the first page", opened}, {"the bar on the second row", last()}}));
  }
}

// F1 shows the table's own help topic: its procedure's name cut to 8.
TEST_F(WindowsTest, F1ShowsTheTablesTopic) {
  const std::string path = session_->dir() + "/TARVEN.HLP";
  {
    std::ofstream help(path);
    for (const Window& w : kWindows) {
      std::string topic = std::string(w.name).substr(0, 8);
      help << "@" << topic << " Help\n"
           << "Text of topic " << topic << "\n";
    }
  }
  screen::help(path);
  for (const Window& w : kWindows) {
    SCOPED_TRACE(w.name);
    open_as_caller();
    ACTIONCODE = w.name[0] == 'E' ? 4 : 0;
    run(w.proc, {keys::kF1, keys::kEsc});
    std::string all;
    for (int r = 1; r <= 25; ++r) all += text(screen_at(1), r, 1, 80) + "\n";
    EXPECT_NE(all.find("Text of topic " + std::string(w.name).substr(0, 8)), std::string::npos)
        << all;
  }
}

}  // namespace
}  // namespace tables_test
