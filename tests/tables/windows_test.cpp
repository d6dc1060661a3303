// Every table's window as the operator sees it: frame bytes, texts and their
// places, paints, the list columns and the bar, read back from the screen.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "data/globals.h"
#include "data/procedures.h"
#include "runtime/screen/screen.h"
#include "runtime/store/store.h"
#include "runtime/term/keys.h"
#include "tests/tables/fixture.h"

namespace tables_test {
namespace {

constexpr char kDbl = '\xCD', kSgl = '\xC4', kSide = '\xBA';

// The two layouts: screen column and width, junctions of the title gap,
// the prompt separator's row and junctions, first row painted 0x1e under it,
// list rows.
struct Layout {
  int col, cols, title_l, title_r, prompt_row, prompt_l, prompt_r, legend_top, list_rows;
};
constexpr Layout kNarrow{16, 50, 11, 41, 22, 9, 41, 23, 16};
constexpr Layout kWide{1, 80, 27, 54, 21, 25, 57, 22, 15};

struct Window {
  const char* name;
  void (*proc)();
  const Layout& l;
  const char* title;
  int title_col;
  const char* heading;
  int heading_col;
  const char* prompt;
  int prompt_col, prompt_paint_to;
  const char* legend1;
  const char* legend2;
  int legend_col;
  int bar_col, bar_width;
  int paint_from, paint_to;  // first list row painted 0x1f; 0: none
  int field_col;             // window column of the first list field
  const char* first_row;     // text of the first list row from there
};

const char* kTableLegend1 = "F1 =Help    ESC=Return  Enter=Select   Ins=Add";
const char* kTableLegend2 = "Del=Delete  Pg =PageUp  PgDn =PageDown";
const char* kContactLegend1 = "F1  = Help        ESC  = Return      Enter = Select        Ins=Add";
const char* kContactLegend2 = "Del = Delete      PgUp = PageUp      PgDn  = PageDown";
const char* kItem = "Please select item for update";
const char* kContactItem = "Please Select Item for update";
const char* kAgencyRow = "ABC   Agency ABC";
const char* kBranchRow = "ABC   LO    London";
const char* kLocationRow = "LO     London";
const char* kStaffRow = "ABC   LO   JS   Jo Smith";
const char* kContactRow = "ABC LO 22/12/26 JS Met the manager";

// clang-format off
const Window kWindows[] = {
    {"TBLAGENCY", TBLAGENCY, kNarrow, "List of Agency Name Details", 13,
     "Harrowdale : Table of Agencies", 3, kItem, 11, 39, kTableLegend1, kTableLegend2, 3,
     3, 43, 4, 10, 4, kAgencyRow},
    {"TBLBRANCH", TBLBRANCH, kNarrow, "List of Branch Details", 16,
     "Harrowdale : Table of Branches", 4, kItem, 11, 39, kTableLegend1, kTableLegend2, 3,
     9, 34, 4, 25, 10, kBranchRow},
    {"TBLLOCATION", TBLLOCATION, kNarrow, "List of Location Details", 15,
     "Harrowdale : Table of Locations", 4, kItem, 11, 39, kTableLegend1, kTableLegend2, 3,
     9, 29, 4, 25, 10, kLocationRow},
    {"TBLSTAFF", TBLSTAFF, kNarrow, "List of Staff Details", 16,
     "Harrowdale:Table of Staff by Branch", 3, kItem, 11, 39, kTableLegend1, kTableLegend2, 3,
     2, 48, 3, 25, 3, kStaffRow},
    {"TBLCONTACT", TBLCONTACT, kWide, "List of Agency Contacts", 29,
     "Harrowdale : Table of Contacts", 3, kContactItem, 27, 55, kContactLegend1, kContactLegend2, 7,
     2, 78, 0, 0, 2, kContactRow},
    {"TBLNOTIFY", TBLNOTIFY, kWide, "List of Current Contacts", 29,
     "Harrowdale : Table of latest Agency Contacts", 4, kContactItem, 27, 55, kContactLegend1,
     kContactLegend2, 7, 2, 78, 0, 0, 2, kContactRow},
    {"ENQAGENCY", ENQAGENCY, kNarrow, "List of Agency Name Details", 13,
     "Harrowdale : Agency Selection", 4, "Please select agency required", 11, 39,
     "ESC  = Return             Enter = Select", "PgUp = PageUp             PgDn  = PageDown", 5,
     3, 43, 4, 10, 4, kAgencyRow},
    {"ENQLOCATION", ENQLOCATION, kNarrow, "List of Location Details", 15,
     "Harrowdale : Location Selection", 4, "Please select location required", 10, 40,
     "ESC  = Return              Enter = Select", "PgUp = PageUp              PgDn  = PageDown", 5,
     9, 29, 4, 25, 10, kLocationRow},
    {"ENQBRANCH", ENQBRANCH, kNarrow, "Select  Branch Details", 14,
     "Harrowdale : Select a Branch", 4, kItem, 11, 39,
     "ESC  = Return      Enter = Select", "PgUp = PageUp      PgDn  = PageDown", 7,
     9, 34, 4, 25, 10, kBranchRow},
    {"ENQSTAFF", ENQSTAFF, kNarrow, "List of Staff Details", 16,
     "Harrowdale : Staff Selection", 3, "Please select staff required", 11, 39,
     "ESC  = Return               Enter = Select", "PgUp = PageUp               PgDn  = PageDown", 4,
     2, 48, 3, 25, 3, kStaffRow},
};
// clang-format on

// A window row of `cols` cells: `ends` at both sides, `fill` between.
std::string line(int cols, char left, char fill, char right) {
  return left + std::string(static_cast<std::size_t>(cols - 2), fill) + right;
}
void put(std::string& row, int col, const std::string& s) {
  row.replace(static_cast<std::size_t>(col - 1), s.size(), s);
}
std::string gap(std::string row, int l, int r, char jl, char jr) {
  row[static_cast<std::size_t>(l - 1)] = jl;
  row[static_cast<std::size_t>(r - 1)] = jr;
  for (int c = l + 1; c < r; ++c) row[static_cast<std::size_t>(c - 1)] = ' ';
  return row;
}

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

TEST_F(WindowsTest, EveryWindowAsDeclared) {
  for (const Window& w : kWindows) {
    SCOPED_TRACE(w.name);
    open_as_caller();
    const bool lookup = w.name[0] == 'E';
    ACTIONCODE = lookup ? 4 : 0;
    run(w.proc, {});
    EXPECT_EQ(ACTIONCODE, lookup ? 4 : 0);
    const term::Frame& f = last();
    auto row = [&](int r) { return text(f, r, w.l.col, w.l.cols); };
    auto at = [&](int c) { return w.l.col + c - 1; };  // window column -> screen column

    std::string top =
        gap(line(w.l.cols, '\xC9', kDbl, '\xBB'), w.l.title_l, w.l.title_r, '\xB5', '\xC6');
    put(top, w.title_col, w.title);
    EXPECT_EQ(row(1), top);
    std::string heading = line(w.l.cols, kSide, ' ', kSide);
    put(heading, w.heading_col, w.heading);
    EXPECT_EQ(row(3), heading);
    EXPECT_EQ(row(2), line(w.l.cols, kSide, ' ', kSide));
    EXPECT_EQ(row(4), line(w.l.cols, kSide, ' ', kSide));
    EXPECT_EQ(row(5), line(w.l.cols, '\xC7', kSgl, '\xB6'));
    std::string prompt =
        gap(line(w.l.cols, '\xC7', kSgl, '\xB6'), w.l.prompt_l, w.l.prompt_r, '\xB4', '\xC3');
    put(prompt, w.prompt_col, w.prompt);
    EXPECT_EQ(row(w.l.prompt_row), prompt);
    std::string legend1 = line(w.l.cols, kSide, ' ', kSide), legend2 = legend1;
    put(legend1, w.legend_col, w.legend1);
    put(legend2, w.legend_col, w.legend2);
    EXPECT_EQ(row(23), legend1);
    EXPECT_EQ(row(24), legend2);
    EXPECT_EQ(row(25), line(w.l.cols, '\xC8', kDbl, '\xBC'));
    for (int r = 6; r < 6 + w.l.list_rows; ++r) {
      EXPECT_EQ(text(f, r, w.l.col, 1), std::string(1, kSide)) << r;
      EXPECT_EQ(text(f, r, at(w.l.cols), 1), std::string(1, kSide)) << r;
    }

    // Hues.
    EXPECT_EQ(hue(f, 1, at(1)), 0x17);
    EXPECT_EQ(hue(f, 1, at(w.l.title_l)), 0x17);
    for (int c = w.l.title_l + 1; c < w.l.title_r; ++c) EXPECT_EQ(hue(f, 1, at(c)), 0x4e) << c;
    EXPECT_EQ(hue(f, 3, at(w.heading_col)), 0x17);
    for (int c = w.l.prompt_l + 1; c <= w.prompt_paint_to; ++c)
      EXPECT_EQ(hue(f, w.l.prompt_row, at(c)), 0x1e) << c;
    for (int c = w.prompt_paint_to + 1; c <= w.l.prompt_r; ++c)
      EXPECT_EQ(hue(f, w.l.prompt_row, at(c)), 0x17) << c;
    for (int r = w.l.legend_top; r <= 24; ++r) {
      EXPECT_EQ(hue(f, r, at(1)), 0x17);
      for (int c = 2; c < w.l.cols; ++c) EXPECT_EQ(hue(f, r, at(c)), 0x1e) << r << "," << c;
      EXPECT_EQ(hue(f, r, at(w.l.cols)), 0x17);
    }
    // The bar on the first row, exactly its width; the list fields under it.
    EXPECT_NE(hue(f, 6, at(w.bar_col - 1)), 0x71);
    for (int c = w.bar_col; c < w.bar_col + w.bar_width; ++c) EXPECT_EQ(hue(f, 6, at(c)), 0x71);
    EXPECT_NE(hue(f, 6, at(w.bar_col + w.bar_width)), 0x71);
    std::string first(w.first_row);
    EXPECT_EQ(text(f, 6, at(w.field_col), static_cast<int>(first.size())), first);

    EXPECT_EQ(text(f, 9, at(2), w.l.cols - 2),
              std::string(static_cast<std::size_t>(w.l.cols - 2), ' '));

    // With the bar on row 2, row 1 shows its paint where no field stands:
    // there it differs from row 3, elsewhere the two rows match.
    open_as_caller();
    run(w.proc, {keys::kDown});
    const term::Frame& g = last();
    EXPECT_EQ(bar_row(g, 6, w.l.list_rows, at(w.bar_col)), 2);
    for (int c = 2; c < w.l.cols; ++c) {
      bool painted = w.paint_from <= c && c <= w.paint_to;
      EXPECT_EQ(hue(g, 6, at(c)), painted ? 0x1f : hue(g, 8, at(c))) << c;
    }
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
