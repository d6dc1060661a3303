// Two copies of the real program in two terminals on one database: what
// one adds the other sees when it turns a page; a record one has open for a
// change the other cannot open; killed, the first frees it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "tests/e2e/program.h"
#include "tests/support/pg_server.h"

namespace {

// A copy of the program on the data directory (help and printer file) and
// the database.
e2e::Launch copy_of_the_program(const std::string& dir, const std::string& conninfo) {
  e2e::Launch l = e2e::program("--data-dir " + dir);
  l.env.emplace_back("TARVEN_DATABASE", conninfo);
  return l;
}

// Waits until the screen no longer shows `text`.
bool gone(e2e::Tmux& t, const std::string& text) {
  return t.wait_until([&](const std::vector<std::string>& rows) {
    for (const std::string& r : rows)
      if (r.find(text) != std::string::npos) return false;
    return true;
  });
}

void enter_fields(e2e::Tmux& t, std::initializer_list<std::string_view> values) {
  for (std::string_view v : values) {
    if (!v.empty()) t.type(v);
    t.keys({"Enter"});
  }
}

TEST(SharedRegister, TwoOperatorsAtOnce) {
  pg_test::ScratchDatabase db;
  ASSERT_FALSE(db.conninfo().empty());
  e2e::DataDir data("shared");
  data.add_help();
  const std::string& dir = data.dir();

  // The first copy makes the tables and adds an agency.
  e2e::Tmux a(copy_of_the_program(dir, db.conninfo()));
  ASSERT_TRUE(a.wait_for("Harrowdale : Main Menu")) << a.dump();
  a.keys({"Down", "Down", "Enter"});
  ASSERT_TRUE(a.wait_for("Harrowdale : Update Agency General Details")) << a.dump();
  enter_fields(a, {"ABC", "Alpha Agency", "Reliable"});
  ASSERT_TRUE(a.wait_for("ABC   Alpha Agency")) << a.dump();

  // The second copy, on the same tables, no "ACCESS DENIED".
  e2e::Tmux b(copy_of_the_program(dir, db.conninfo()));
  ASSERT_TRUE(b.wait_for("Harrowdale : Main Menu")) << b.dump();
  b.keys({"Down", "Down", "Enter"});
  ASSERT_TRUE(b.wait_for("ABC   Alpha Agency")) << b.dump();

  // What the first adds, the second sees once it turns the page.
  a.keys({"IC"});
  ASSERT_TRUE(a.wait_for("Record will be Added")) << a.dump();
  enter_fields(a, {"BCD", "Beta Agency", ""});
  ASSERT_TRUE(a.wait_for("BCD   Beta Agency")) << a.dump();
  b.keys({"NPage", "PPage"});
  ASSERT_TRUE(b.wait_for("BCD   Beta Agency")) << b.dump();

  // A record the first has changed and written is free again for the second.
  a.keys({"Home"});
  a.keys({"Enter"});
  ASSERT_TRUE(a.wait_for("Record will be Changed")) << a.dump();
  a.keys({"C-j"});
  ASSERT_TRUE(a.wait_for("Harrowdale : Table of Agencies")) << a.dump();
  ASSERT_TRUE(gone(a, "Record will be Changed")) << a.dump();
  b.keys({"Home"});
  b.keys({"Enter"});
  ASSERT_TRUE(b.wait_for("Record will be Changed")) << b.dump();
  b.keys({"C-x"});
  ASSERT_TRUE(gone(b, "Record will be Changed")) << b.dump();

  // The first opens ABC to change it: the second is refused and stays.
  a.keys({"Home"});
  a.keys({"Enter"});
  ASSERT_TRUE(a.wait_for("Record will be Changed")) << a.dump();
  b.keys({"Home"});
  b.keys({"Enter"});
  ASSERT_TRUE(b.wait_for("RECORD IN USE")) << b.dump();
  b.keys({"Enter"});
  ASSERT_TRUE(b.wait_for("Harrowdale : Table of Agencies")) << b.dump();
  ASSERT_TRUE(gone(b, "RECORD IN USE")) << b.dump();

  // Killed, the first copy's hold goes with its connection.
  ASSERT_GT(a.pid(), 0);
  ASSERT_EQ(::kill(a.pid(), SIGKILL), 0);
  ASSERT_TRUE(a.wait_exit());
  bool opened = false;
  for (int attempt = 0; attempt < 20 && !opened; ++attempt) {
    b.keys({"Enter"});
    opened = b.wait_for("Record will be Changed", 1000);
    if (!opened && b.wait_for("RECORD IN USE", 500)) b.keys({"Enter"});
  }
  EXPECT_TRUE(opened) << b.dump();
  b.keys({"C-x"});
}

// One operator confirms the delete of an agency while another has just added
// a branch of it: the delete check runs again with the agency locked and
// refuses, so no branch is left without its agency.
TEST(SharedRegister, ADeleteConfirmedAfterAnotherAddedAChildIsRefused) {
  pg_test::ScratchDatabase db;
  ASSERT_FALSE(db.conninfo().empty());
  e2e::DataDir data("shared-delete");
  data.add_help();
  e2e::Tmux a(copy_of_the_program(data.dir(), db.conninfo()));
  ASSERT_TRUE(a.wait_for("Harrowdale : Main Menu")) << a.dump();
  a.keys({"Down", "Down", "Enter"});
  ASSERT_TRUE(a.wait_for("Harrowdale : Update Agency General Details")) << a.dump();
  enter_fields(a, {"ABC", "Alpha Agency", ""});
  ASSERT_TRUE(a.wait_for("ABC   Alpha Agency")) << a.dump();
  a.keys({"Escape"});
  ASSERT_TRUE(a.wait_for("Harrowdale : Main Menu")) << a.dump();
  a.keys({"Down", "Down", "Enter"});
  ASSERT_TRUE(a.wait_for("Harrowdale : Update a Location")) << a.dump();
  enter_fields(a, {"LN", "London"});
  ASSERT_TRUE(a.wait_for("LN     London")) << a.dump();
  a.keys({"Escape"});
  ASSERT_TRUE(a.wait_for("Harrowdale : Main Menu")) << a.dump();
  // The first operator's delete form: no branch yet, so it asks to confirm.
  a.keys({"Up", "Up", "Enter"});
  ASSERT_TRUE(a.wait_for("ABC   Alpha Agency")) << a.dump();
  a.keys({"DC"});
  ASSERT_TRUE(a.wait_for("Press Enter to Delete")) << a.dump();

  // Meanwhile the second adds a branch of that agency.
  e2e::Tmux b(copy_of_the_program(data.dir(), db.conninfo()));
  ASSERT_TRUE(b.wait_for("Harrowdale : Main Menu")) << b.dump();
  b.keys({"Down", "Down", "Down", "Enter"});
  ASSERT_TRUE(b.wait_for("Harrowdale : Update Branch Details")) << b.dump();
  enter_fields(b, {"ABC", "LN", "good", "0207 123", "1 High St", "0207 124", "Soho", "", ""});
  ASSERT_TRUE(b.wait_for("ABC   LN    London")) << b.dump();

  // The confirmation now meets the branch.
  a.keys({"Enter"});
  ASSERT_TRUE(a.wait_for("Other information exists for this Agency")) << a.dump();
  a.keys({"Enter"});
  ASSERT_TRUE(a.wait_for("ABC   Alpha Agency")) << a.dump();
}

}  // namespace
