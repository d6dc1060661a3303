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
    seed::agency({.code = "ABC", .name = "Agency ABC"});
    seed::location({.code = "LO", .name = "London"});
    seed::branch({.agency = "ABC", .location = "LO"});
    seed::staff({.agency = "ABC", .branch = "LO", .initials = "JS", .name = "Jo Smith"});
    seed::contact({.agency = "ABC",
                   .location = "LO",
                   .date = dates::day_number(2026, 12, 22),
                   .staff = "JS",
                   .info = "Met the manager",
                   .notify = "Y",
                   .print = "Y"});
    // Two more rows, so that the bar can leave the first.
    seed::agency({.code = "ABD", .name = "Agency ABD"});
    seed::agency({.code = "ABE", .name = "Agency ABE"});
    seed::location({.code = "LP", .name = "Paris"});
    seed::location({.code = "LQ", .name = "Rome"});
    seed::branch({.agency = "ABC", .location = "LP"});
    seed::branch({.agency = "ABC", .location = "LQ"});
    seed::staff({.agency = "ABC", .branch = "LO", .initials = "KK", .name = "Kim Kay"});
    seed::staff({.agency = "ABC", .branch = "LO", .initials = "MM", .name = "Max Mo"});
    seed::contact({.agency = "ABC",
                   .location = "LO",
                   .date = dates::day_number(2026, 12, 23),
                   .staff = "KK",
                   .info = "Phoned",
                   .notify = "Y",
                   .print = "Y"});
    seed::contact({.agency = "ABC",
                   .location = "LO",
                   .date = dates::day_number(2026, 12, 24),
                   .staff = "MM",
                   .info = "Wrote",
                   .notify = "Y",
                   .print = "Y"});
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
