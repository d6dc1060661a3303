// A register on the server set up by an administrator, then the real
// program on the screens as an operator, who adds and changes, and as a
// viewer, who reads and whose every write is refused before a form opens.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/e2e/program.h"
#include "tests/support/pg_server.h"

namespace {

// The role travels inside the connection string in the environment, so operator and viewer start
// with the same command line and differ only in what the server lets them do.
e2e::Launch as_role(const std::string& dir, const std::string& conninfo) {
  e2e::Launch l = e2e::program("--data-dir " + dir);
  l.env.emplace_back("TARVEN_DATABASE", conninfo);
  return l;
}

// The binary's standard output for a command line, and its status.
std::string run(const std::string& args, int& status) {
  std::string out;
  std::FILE* p = ::popen((std::string(TARVEN_PATH) + " " + args + " 2>&1").c_str(), "r");
  // On this path status is left untouched, so a caller must preset it to a failing value, as SetUp
  // does with -1.
  if (p == nullptr) return out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  // pclose gives a wait status, not the bare exit code: 0 still means a normal exit with 0, but on
  // Linux an exit code of 1 arrives as 256.
  status = ::pclose(p);
  return out;
}

class Roles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(db.conninfo().empty());
    // Setup runs as the admin role, which needs CREATE on the database to make the schema there;
    // the grant must therefore come first.
    ASSERT_TRUE(pg_test::run_sql(db.conninfo(),
                                 "GRANT CREATE ON DATABASE " + db.name() + " TO " + admin.name()));
    int status = -1;
    // The single quotes keep the connection string one shell word, since run passes its arguments
    // through popen's shell.
    const std::string said = run("--database '" + admin.on(db) + "' setup --operators " +
                                     op.name() + " --viewers " + viewer.name(),
                                 status);
    ASSERT_EQ(status, 0) << said;
    ASSERT_NE(said.find("the register is set up: owner " + admin.name()), std::string::npos)
        << said;
    data.add_help();
  }

  // Members are destroyed in reverse order, so the database goes before the roles. PostgreSQL
  // refuses to drop a role that still owns objects or holds privileges.
  pg_test::ScratchRole admin{"admin"}, op{"op"}, viewer{"viewer"};
  pg_test::ScratchDatabase db;
  e2e::DataDir data{"roles"};
};

TEST_F(Roles, AnOperatorAddsAndChangesOnTheScreens) {
  e2e::Tmux a(as_role(data.dir(), op.on(db)));
  ASSERT_TRUE(a.wait_for("Harrowdale : Main Menu")) << a.dump();
  // With no agency stored yet, Enter on the menu line leads straight to the add form, so no Insert
  // key is sent.
  a.keys({"Down", "Down", "Enter"});
  ASSERT_TRUE(a.wait_for("Harrowdale : Update Agency General Details")) << a.dump();
  enter_fields(a, {"ABC", "Alpha Agency", "Reliable"});
  ASSERT_TRUE(a.wait_for("ABC   Alpha Agency")) << a.dump();
  a.keys({"Home", "Enter"});
  ASSERT_TRUE(a.wait_for("Record will be Changed")) << a.dump();
  // Enter moves past the code to the name, where typing replaces characters in place: five letters
  // of "Omega" cover "Alpha" and " Agency" stays. C-j then writes the record.
  a.keys({"Enter"});
  a.type("Omega");
  a.keys({"C-j"});
  ASSERT_TRUE(a.wait_for("ABC   Omega Agency")) << a.dump();
  a.keys({"Escape"});
  ASSERT_TRUE(a.wait_for("Harrowdale : Main Menu")) << a.dump();
  a.keys({"Escape"});
  ASSERT_TRUE(a.wait_exit()) << a.dump();
  // Asking the database directly proves the change was stored, not merely drawn.
  EXPECT_EQ(pg_test::query_one(db.conninfo(), "SELECT agencyname FROM tarven.agency"),
            "Omega Agency");
}

TEST_F(Roles, AViewerReadsAndEveryWriteIsRefusedBeforeAFormOpens) {
  // The viewer needs a row on screen, or Enter and Delete would have no record to act on.
  // Inserting it as the operator also exercises that role's grant.
  ASSERT_TRUE(pg_test::run_sql(
      op.on(db),
      "INSERT INTO tarven.agency(recno, agencycode, agencyname) VALUES (1, 'ABC', 'Alpha')"));
  e2e::Tmux v(as_role(data.dir(), viewer.on(db)));
  ASSERT_TRUE(v.wait_for("Harrowdale : Main Menu")) << v.dump();
  v.keys({"Down", "Down", "Enter"});
  ASSERT_TRUE(v.wait_for("ABC   Alpha")) << v.dump();
  // Insert, Enter and Delete would open the add, change and delete forms in turn.
  for (const char* key : {"IC", "Enter", "DC"}) {
    SCOPED_TRACE(key);
    v.keys({key});
    ASSERT_TRUE(v.wait_for("READ ONLY REGISTER")) << v.dump();
    EXPECT_EQ(v.dump().find("Record will be"), std::string::npos) << v.dump();
    EXPECT_EQ(v.dump().find("Press Enter to Delete"), std::string::npos) << v.dump();
    v.keys({"Enter"});
    // The notice must have left every row before the next key, or the next pass could match the
    // old one and succeed without a new refusal.
    ASSERT_TRUE(v.wait_until([](const std::vector<std::string>& rows) {
      for (const std::string& r : rows)
        if (r.find("READ ONLY REGISTER") != std::string::npos) return false;
      return true;
    })) << v.dump();
    ASSERT_TRUE(v.wait_for("Harrowdale : Table of Agencies")) << v.dump();
  }
  // Still reading: the next page shows what an operator adds meanwhile.
  ASSERT_TRUE(pg_test::run_sql(
      op.on(db),
      "INSERT INTO tarven.agency(recno, agencycode, agencyname) VALUES (2, 'BCD', 'Beta')"));
  // Paging away and back makes the browse read its rows again, which brings in the new one.
  v.keys({"NPage", "PPage"});
  ASSERT_TRUE(v.wait_for("BCD   Beta")) << v.dump();
  v.keys({"Escape"});
  ASSERT_TRUE(v.wait_for("Harrowdale : Main Menu")) << v.dump();
  v.keys({"Escape"});
  ASSERT_TRUE(v.wait_exit()) << v.dump();
  // Ordered aggregation folds the table into one value. Exactly "ABC,BCD" shows that the refused
  // keys neither added nor deleted an agency.
  EXPECT_EQ(pg_test::query_one(db.conninfo(),
                               "SELECT string_agg(agencycode, ',' ORDER BY "
                               "agencycode) FROM tarven.agency"),
            "ABC,BCD");
}

// A role the server refuses at start-up: the stop message, and on the way
// out the table and the server's reason, never a data file's name; on a
// database nobody set up, which role must.
TEST(RolesAtStartUp, ARefusalNamesTheTableAndTheServersReason) {
  pg_test::ScratchRole stranger("stranger");
  pg_test::ScratchDatabase db;
  ASSERT_FALSE(db.conninfo().empty());
  e2e::DataDir data("roles-refused");
  data.add_help();
  struct Case {
    std::string before, says;
  } cases[] = {
      {"", "AGENCY: ACCESS DENIED: agency: the register is not set up on this database and role " +
               stranger.name() + " may not make it (permission denied for database " + db.name() +
               "): run `tarven --database URL setup --operators ROLE` as role tarven"},
      {"CREATE SCHEMA tarven",
       "AGENCY: ACCESS DENIED: agency: permission denied for schema tarven"},
  };
  // Order matters, because both cases share one database: the first needs it without the schema,
  // which the second creates and leaves behind.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    if (!c.before.empty()) {
      ASSERT_TRUE(pg_test::run_sql(db.conninfo(), c.before));
    }
    const std::string report = data.path("stderr");
    // The shell sends standard error to a file, apart from the screen. Each launch truncates it,
    // so the second case cannot match the first one's message.
    e2e::Launch l = e2e::program("--data-dir " + data.dir() + " 2>" + report);
    l.env.emplace_back("TARVEN_DATABASE", stranger.on(db));
    e2e::Tmux t(l);
    ASSERT_TRUE(t.wait_for("AGENCY: ACCESS DENIED")) << t.dump();
    t.keys({"Escape"});
    // The report is read only after the program has ended, since the reason is written on the way
    // out.
    ASSERT_TRUE(t.wait_exit()) << t.dump();
    std::ifstream in(report);
    const std::string said{std::istreambuf_iterator<char>(in), {}};
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    for (const char* wrong : {".DAT", "held by another copy", "READ ERROR"})
      EXPECT_EQ(said.find(wrong), std::string::npos) << said;
  }
}

}  // namespace
