// Every form's window as declared: texts, junctions, paints and the message
// line, read back from the terminal while the form waits in its first data
// field (screen rows and columns).
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "data/globals.h"
#include "data/procedures.h"
#include "runtime/screen/screen.h"
#include "runtime/term/keys.h"
#include "tests/forms/seed.h"
#include "tests/forms/support.h"
#include "tests/support/harness.h"

namespace {

struct Form {
  const char* name;
  void (*run)();
  store::File* file;
};
const Form kAgency{"UPDAGENCY", UPDAGENCY, &AGENCY};
const Form kLocation{"UPDLOCATION", UPDLOCATION, &LOCATION};
const Form kBranch{"UPDBRANCH", UPDBRANCH, &BRANCH};
const Form kStaff{"UPDSTAFF", UPDSTAFF, &STAFF};
const Form kContact{"UPDCONTACT", UPDCONTACT, &CONTACT};

const std::string kAdded = formtest::centred("Record will be Added");

struct Text {
  const Form* form;
  int row, col;
  std::string text;
};
const Text kTexts[] = {
    {&kAgency, 1, 30, "\xB5"},
    {&kAgency, 1, 32, "Maintain Agency Names"},
    {&kAgency, 1, 55, "\xC6"},
    {&kAgency, 2, 4, "Harrowdale : Update Agency General Details"},
    {&kAgency, 3, 1, "\xC7\xC4"},
    {&kAgency, 5, 4, "Agency        :"},
    {&kAgency, 5, 25, "Name :"},
    {&kAgency, 7, 4, "Agency Rating :"},
    {&kAgency, 9, 26, "\xB4"},
    {&kAgency, 9, 28, kAdded},
    {&kAgency, 9, 60, "\xC3"},
    {&kAgency, 11, 12, "F1=Help          Esc = Abandon               ^Enter = Update"},
    {&kAgency, 12, 1, "\xC8\xCD"},

    {&kLocation, 6, 17, "\xC9"},
    {&kLocation, 6, 30, "\xB5"},
    {&kLocation, 6, 32, "Maintain Location Codes"},
    {&kLocation, 6, 55, "\xC6"},
    {&kLocation, 7, 19, "Harrowdale : Update a Location"},
    {&kLocation, 10, 20, "Location:"},
    {&kLocation, 13, 28, "\xB4"},
    {&kLocation, 13, 30, kAdded},
    {&kLocation, 13, 62, "\xC3"},
    {&kLocation, 15, 21, "F1=Help   ESC=Abandon   ^Enter=Update & Return"},
    {&kLocation, 16, 70, "\xBC"},

    {&kBranch, 1, 32, "Maintain Branch Names"},
    {&kBranch, 2, 3, "Harrowdale : Update Branch Details"},
    {&kBranch, 5, 4, "Agency:"},
    {&kBranch, 5, 16, "Name:"},
    {&kBranch, 6, 4, "Branch:"},
    {&kBranch, 6, 16, "Name:"},
    {&kBranch, 6, 43, "Rating:"},
    {&kBranch, 8, 4, "Tel   :"},
    {&kBranch, 8, 42, "Address:"},
    {&kBranch, 9, 4, "FAX   :"},
    {&kBranch, 13, 26, "\xB4"},
    {&kBranch, 13, 28, kAdded},
    {&kBranch, 13, 60, "\xC3"},
    {&kBranch, 15, 10, "F1=Help             ESC=Abandon         ^Enter=Update & Return"},
    {&kBranch, 17, 80, "\xBC"},

    {&kStaff, 6, 32, "Maintain Staff by Branch"},
    {&kStaff, 7, 19, "Harrowdale : Update Staff Details"},
    {&kStaff, 10, 20, "Agency  :"},
    {&kStaff, 11, 20, "Branch  :"},
    {&kStaff, 13, 20, "Initials:"},
    {&kStaff, 15, 20, "Comments:"},
    {&kStaff, 18, 28, "\xB4"},
    {&kStaff, 18, 30, kAdded},
    {&kStaff, 18, 62, "\xC3"},
    {&kStaff, 20, 21, "F1=Help    ESC=Abandon    ^Enter=Update & Return"},
    {&kStaff, 21, 70, "\xBC"},

    {&kContact, 1, 32, "Maintain Contact Details"},
    {&kContact, 2, 4, "Harrowdale : Update an Agency Contact"},
    {&kContact, 5, 4, "Agency:"},
    {&kContact, 5, 25, "Name :"},
    {&kContact, 6, 4, "Branch:"},
    {&kContact, 6, 25, "Name :"},
    {&kContact, 6, 55, "Tel :"},
    {&kContact, 7, 4, "Contact Initials:"},
    {&kContact, 7, 25, "Name :"},
    {&kContact, 9, 4, "Contact Date  :"},
    {&kContact, 9, 32, "Include in Report :"},
    {&kContact, 9, 55, "Y N"},
    {&kContact, 9, 61, "Current? :"},
    {&kContact, 9, 75, "Y N"},
    {&kContact, 10, 4, "Concise Detail:"},
    {&kContact, 11, 21, "\xB4"},
    {&kContact, 11, 23, "Contact Details (13 Rows of 78 Characters)"},
    {&kContact, 11, 66, "\xC3"},
    {&kContact, 22, 1, "\xC7\xC4"},
    {&kContact, 22, 26, "\xB4"},
    {&kContact, 22, 28, kAdded},
    {&kContact, 22, 60, "\xC3"},
    {&kContact, 24, 11, "F1=Help          ESC=Abandon         ^Enter=Update & Return"},
    {&kContact, 25, 80, "\xBC"},
};

struct Hue {
  const Form* form;
  int row, col;
  int hue;
};
const Hue kHues[] = {
    {&kAgency, 2, 4, 0x17},     {&kAgency, 1, 31, 0x4e},    {&kAgency, 1, 54, 0x4e},
    {&kAgency, 9, 28, 0x1e},    {&kAgency, 10, 3, 0x1e},    {&kAgency, 11, 75, 0x1e},
    {&kAgency, 7, 20, 0x1f},    {&kLocation, 6, 31, 0x4e},  {&kLocation, 6, 54, 0x4e},
    {&kLocation, 13, 30, 0x1e}, {&kLocation, 14, 18, 0x1e}, {&kLocation, 15, 69, 0x1e},
    {&kBranch, 1, 31, 0x4e},    {&kBranch, 13, 28, 0x1e},   {&kBranch, 15, 6, 0x1e},
    {&kBranch, 15, 72, 0x1e},   {&kBranch, 5, 22, 0x1f},    {&kBranch, 11, 50, 0x1f},
    {&kStaff, 6, 31, 0x4e},     {&kStaff, 6, 56, 0x4e},     {&kStaff, 18, 30, 0x1e},
    {&kStaff, 19, 18, 0x1e},    {&kStaff, 20, 69, 0x1e},    {&kStaff, 10, 34, 0x1f},
    {&kContact, 1, 31, 0x4e},   {&kContact, 1, 56, 0x4e},   {&kContact, 11, 22, 0x4e},
    {&kContact, 11, 65, 0x4e},  {&kContact, 12, 2, 0x1f},   {&kContact, 21, 79, 0x1f},
    {&kContact, 22, 28, 0x1e},  {&kContact, 23, 2, 0x1e},   {&kContact, 24, 79, 0x1e},
    {&kContact, 6, 61, 0x1f},
};

const Form* const kForms[] = {&kAgency, &kLocation, &kBranch, &kStaff, &kContact};

// Every field of every form, input and display alike, by its screen place,
// width, rows and hue while the form waits in its first data field (which
// shows 0x1f swapped). The cells just left and right of each field are in
// another hue, so a field one column off or one character too wide shows.
struct Field {
  const Form* form;
  int row, col, width;
  int hue;
  int rows = 1;
};
const Field kFields[] = {
    {&kAgency, 5, 20, 3, 0xf1},    {&kAgency, 5, 32, 35, 0x1f},    {&kAgency, 7, 20, 55, 0x1f},
    {&kAgency, 9, 28, 30, 0x1e},

    {&kLocation, 10, 30, 2, 0xf1}, {&kLocation, 10, 34, 20, 0x1f}, {&kLocation, 13, 30, 30, 0x1e},

    {&kBranch, 5, 12, 3, 0xf1},    {&kBranch, 5, 22, 35, 0x1f},    {&kBranch, 6, 12, 2, 0x1f},
    {&kBranch, 6, 22, 20, 0x1f},   {&kBranch, 6, 50, 30, 0x1f},    {&kBranch, 8, 12, 12, 0x1f},
    {&kBranch, 8, 50, 20, 0x1f},   {&kBranch, 9, 12, 12, 0x1f},    {&kBranch, 9, 50, 20, 0x1f},
    {&kBranch, 10, 50, 20, 0x1f},  {&kBranch, 11, 50, 20, 0x1f},   {&kBranch, 13, 28, 30, 0x1e},

    {&kStaff, 10, 30, 3, 0xf1},    {&kStaff, 10, 34, 35, 0x1f},    {&kStaff, 11, 30, 2, 0x1f},
    {&kStaff, 11, 34, 20, 0x1f},   {&kStaff, 13, 30, 2, 0x1f},     {&kStaff, 13, 34, 30, 0x1f},
    {&kStaff, 15, 30, 30, 0x1f},   {&kStaff, 18, 30, 30, 0x1e},

    {&kContact, 5, 12, 3, 0xf1},   {&kContact, 5, 32, 35, 0x1f},   {&kContact, 6, 12, 2, 0x1f},
    {&kContact, 6, 32, 20, 0x1f},  {&kContact, 6, 61, 12, 0x1f},   {&kContact, 7, 22, 2, 0x1f},
    {&kContact, 7, 32, 30, 0x1f},  {&kContact, 9, 20, 8, 0x1f},    {&kContact, 9, 52, 1, 0x1f},
    {&kContact, 9, 72, 1, 0x1f},   {&kContact, 10, 20, 59, 0x1f},  {&kContact, 12, 2, 78, 0x1f, 10},
    {&kContact, 22, 28, 30, 0x1e},
};

TEST(FormWindows, EveryFieldInPlace) {
  for (const Form* f : kForms) {
    harness::Session s;
    s.term().record_frames(true);
    seed::for_add(*f->file);
    f->run();
    ASSERT_FALSE(s.term().frames().empty()) << f->name;
    // The form as it waited for its first key.
    const term::Frame& shown = s.term().frames().front();
    auto hue = [&](int r, int c) { return static_cast<int>(shown.cells[r - 1][c - 1].hue); };
    for (const Field& d : kFields) {
      if (d.form != f) continue;
      for (int r = d.row; r < d.row + d.rows; ++r) {
        SCOPED_TRACE(std::string(f->name) + " field at row " + std::to_string(r) + " column " +
                     std::to_string(d.col));
        for (int c = d.col; c < d.col + d.width; ++c) EXPECT_EQ(hue(r, c), d.hue) << c;
        EXPECT_NE(hue(r, d.col - 1), d.hue);
        EXPECT_NE(hue(r, d.col + d.width), d.hue);
      }
    }
  }
}

// Each form opened to add on a blank screen, checked against the tables
// while it waits in its first data field, then closed by the fallback key.
TEST(FormWindows, AsDeclared) {
  for (const Form* f : kForms) {
    harness::Session s;
    seed::for_add(*f->file);
    f->run();
    for (const Text& c : kTexts) {
      if (c.form != f) continue;
      EXPECT_EQ(formtest::shown(s.term(), c.row, c.col, static_cast<int>(c.text.size())), c.text)
          << f->name << " row " << c.row << " column " << c.col;
    }
    for (const Hue& c : kHues) {
      if (c.form != f) continue;
      EXPECT_EQ(s.term().hue(c.row, c.col), c.hue)
          << f->name << " row " << c.row << " column " << c.col;
    }
    // Closing gives back the blank screen underneath.
    for (int r = 1; r <= 25; ++r)
      EXPECT_EQ(s.row(r), std::string(80, ' ')) << f->name << " row " << r;
  }
}

// F1 shows the field's own topic where it has one (the agency form's
// fields), else the window's. Each topic's title names it.
TEST(FormWindows, HelpTopics) {
  struct Case {
    const Form* form;
    const char* typed;  // what reaches the field
    const char* topic;
  } cases[] = {
      {&kAgency, "", "AGENCYCO"},   {&kAgency, "A\r", "AGENCYNA"}, {&kAgency, "A\rN\r", "RATING"},
      {&kLocation, "", "UPDLOCAT"}, {&kBranch, "", "UPDBRANC"},    {&kStaff, "", "UPDSTAFF"},
      {&kContact, "", "UPDCONTA"},
  };
  for (const Case& c : cases) {
    harness::Session s;
    std::string path = s.dir() + "/TARVEN.HLP";
    {
      std::ofstream hlp(path);
      for (const char* t : {"AGENCYCO", "AGENCYNA", "RATING", "UPDAGENC", "UPDLOCAT", "UPDBRANC",
                            "UPDSTAFF", "UPDCONTA"})
        hlp << "@" << t << " Topic " << t << "\nText.\n";
    }
    screen::help(path);
    s.term().record_frames(true);
    for (const char* p = c.typed; *p != '\0'; ++p) {
      if (*p == '\r')
        s.term().push(keys::kEnter);
      else
        s.term().type(std::string(1, *p));
    }
    s.term().push({keys::kF1, keys::kEsc});
    seed::for_add(*c.form->file);
    c.form->run();
    EXPECT_TRUE(formtest::ever_shown(s.term(), std::string("Topic ") + c.topic))
        << c.form->name << " " << c.topic;
  }
}

}  // namespace
