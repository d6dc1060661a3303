// Every form's window as declared, against its golden dump, and its help
// topics.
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

const Form* const kForms[] = {&kAgency, &kLocation, &kBranch, &kStaff, &kContact};

// Each form opened to add on a blank screen, as it waits in its first data
// field, against its golden dump; closed by the fallback key, it gives back
// the blank screen underneath.
TEST(FormWindows, AsDeclared) {
  for (const Form* f : kForms) {
    harness::Session s;
    s.term().record_frames(true);
    seed::for_add(*f->file);
    f->run();
    ASSERT_FALSE(s.term().frames().empty()) << f->name;
    EXPECT_TRUE(golden::matches(std::string("forms/windows/") + f->name + ".txt",
                                {{"adding, in the first data field", s.term().frames().front()}}));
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
