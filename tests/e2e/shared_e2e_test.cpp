// Two copies of the real program in two terminals on one database: what
// one adds the other sees when it turns a page; a record one has open for a
// change the other cannot open; killed, the first frees it.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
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

// Runs `sql` from a connection of the test's own to the server's first
// database, with its parameters.
void on_server(const std::string& sql, const std::vector<std::string>& params = {}) {
  PGconn* c = PQconnectdb(pg_test::server_conninfo().c_str());
  ASSERT_EQ(PQstatus(c), CONNECTION_OK) << PQerrorMessage(c);
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const std::string& p : params) values.push_back(p.c_str());
  PGresult* r = PQexecParams(c, sql.c_str(), static_cast<int>(values.size()), nullptr,
                             values.data(), nullptr, nullptr, 0);
  EXPECT_TRUE(PQresultStatus(r) == PGRES_TUPLES_OK || PQresultStatus(r) == PGRES_COMMAND_OK)
      << sql << ": " << PQresultErrorMessage(r);
  PQclear(r);
  PQfinish(c);
}

// Ends the server process of every copy of the program on database `name`,
// as a network cut or a server restart would.
void cut_off(const std::string& name) {
  on_server(
      "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = $1 "
      "AND application_name LIKE 'tarven%'",
      {name});
}

// The database refusing new connections (as a server that stays down), or
// taking them again. The name is the test's own.
void refuse_connections(const std::string& name, bool refuse) {
  on_server("ALTER DATABASE " + name + " ALLOW_CONNECTIONS " + (refuse ? "false" : "true"));
}

using e2e::enter_fields;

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
  // A notice naming who holds it; Esc closes it like any key.
  ASSERT_TRUE(b.wait_for("RECORD IN USE by ")) << b.dump();
  ASSERT_TRUE(b.wait_for(" since ")) << b.dump();
  b.keys({"Escape"});
  ASSERT_TRUE(gone(b, "RECORD IN USE")) << b.dump();
  ASSERT_TRUE(b.wait_for("Harrowdale : Table of Agencies")) << b.dump();
  ASSERT_TRUE(b.wait_for("ABC   Alpha Agency")) << b.dump();
  EXPECT_EQ(b.exit_status(), -1);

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

// The connection cut under a browse and under a change form: the next read
// or write runs on a new connection. With the server unreachable, the write
// is refused with the record kept on screen, and the next read waits on a
// notice naming the server and the reason: Retry goes on once the server is
// back, Quit ends the program as before.
TEST(SharedRegister, ALostConnectionIsReplacedAndNothingIsLost) {
  pg_test::ScratchDatabase db;
  ASSERT_FALSE(db.conninfo().empty());
  e2e::DataDir data("shared-lost");
  data.add_help();
  const std::string report = data.dir() + "/stderr";
  e2e::Launch launch = e2e::program("--data-dir " + data.dir() + " 2>" + report);
  launch.env.emplace_back("TARVEN_DATABASE", db.conninfo());
  e2e::Tmux a(launch);
  ASSERT_TRUE(a.wait_for("Harrowdale : Main Menu")) << a.dump();
  a.keys({"Down", "Down", "Enter"});
  ASSERT_TRUE(a.wait_for("Harrowdale : Update Agency General Details")) << a.dump();
  enter_fields(a, {"ABC", "Alpha Agency", "Reliable"});
  ASSERT_TRUE(a.wait_for("ABC   Alpha Agency")) << a.dump();

  // A browse: the page refill reads on a new connection.
  cut_off(db.name());
  a.keys({"IC"});
  ASSERT_TRUE(a.wait_for("Record will be Added")) << a.dump();
  enter_fields(a, {"BCD", "Beta Agency", ""});
  ASSERT_TRUE(a.wait_for("BCD   Beta Agency")) << a.dump();
  cut_off(db.name());
  a.keys({"NPage", "PPage"});
  ASSERT_TRUE(a.wait_for("BCD   Beta Agency")) << a.dump();
  ASSERT_TRUE(a.wait_for("ABC   Alpha Agency")) << a.dump();

  // A change form: the write goes through on a new connection.
  a.keys({"Home", "Enter"});
  ASSERT_TRUE(a.wait_for("Record will be Changed")) << a.dump();
  a.keys({"Enter"});
  a.type("Omega");
  ASSERT_TRUE(a.wait_for("Name : Omega Agency")) << a.dump();
  cut_off(db.name());
  a.keys({"C-j"});
  ASSERT_TRUE(a.wait_for("ABC   Omega Agency")) << a.dump();

  // The server unreachable: the write is refused, the form keeps the record,
  // and once the server is back the same write goes through.
  a.keys({"Home", "Enter"});
  ASSERT_TRUE(a.wait_for("Record will be Changed")) << a.dump();
  a.keys({"Enter"});
  a.type("Kappa");
  ASSERT_TRUE(a.wait_for("Name : Kappa Agency")) << a.dump();
  refuse_connections(db.name(), true);
  cut_off(db.name());
  a.keys({"C-j"});
  ASSERT_TRUE(a.wait_for("'WRITE ERROR'")) << a.dump();
  a.keys({"Enter"});
  ASSERT_TRUE(gone(a, "'WRITE ERROR'")) << a.dump();
  ASSERT_TRUE(a.wait_for("Name : Kappa Agency")) << a.dump();
  ASSERT_TRUE(a.wait_for("Harrowdale : Update Agency General Details")) << a.dump();
  refuse_connections(db.name(), false);
  a.keys({"C-j"});
  ASSERT_TRUE(a.wait_for("ABC   Kappa Agency")) << a.dump();

  // A browse with the server unreachable waits on a notice naming the
  // server and the reason; Retry while it stays away asks again, and once
  // it is back the table goes on.
  refuse_connections(db.name(), true);
  cut_off(db.name());
  a.keys({"NPage"});
  ASSERT_TRUE(a.wait_for("The register's server cannot be reached")) << a.dump();
  for (const std::string& said : {std::string("host "), db.name(), std::string("accepting")})
    EXPECT_TRUE(a.wait_for(said)) << said << a.dump();
  a.keys({"r"});
  usleep(300 * 1000);
  ASSERT_TRUE(a.wait_for("The register's server cannot be reached")) << a.dump();
  refuse_connections(db.name(), false);
  a.keys({"r"});
  ASSERT_TRUE(gone(a, "The register's server cannot be reached")) << a.dump();
  ASSERT_TRUE(a.wait_for("ABC   Kappa Agency")) << a.dump();
  ASSERT_TRUE(a.wait_for("Harrowdale : Table of Agencies")) << a.dump();

  // Quit on the notice ends through the fatal path, as a damaged file does.
  refuse_connections(db.name(), true);
  cut_off(db.name());
  a.keys({"NPage"});
  ASSERT_TRUE(a.wait_for("The register's server cannot be reached")) << a.dump();
  a.keys({"q"});
  ASSERT_TRUE(a.wait_exit(10000)) << a.dump();
  EXPECT_EQ(a.exit_status(), 1);
  std::ifstream in(report);
  const std::string said{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(said.rfind("ERROR IN ", 0), 0u) << said;
  EXPECT_NE(said.find("READ ERROR: connection lost: host "), std::string::npos) << said;
  EXPECT_NE(said.find("not currently accepting connections"), std::string::npos) << said;
  refuse_connections(db.name(), false);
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
