/*
 * Runs SQL on the test server and manages databases and roles that live as long as their C++
 * objects. Each call opens a connection, sends its SQL and closes again, so no session state
 * carries over between calls. The scratch classes work through admin, under names built from the
 * process id and a counter, which keeps tests running in parallel apart.
 */
#include "tests/support/pg_server.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <fstream>

namespace pg_test {
namespace {

// Runs one statement of the tests' own on the server's first database.
bool admin(const std::string& sql) { return run_sql(server_conninfo(), sql); }

std::atomic<int>& serial() {
  static std::atomic<int> n{0};
  return n;
}

}  // namespace

bool run_sql(const std::string& conninfo, const std::string& sql) {
  PGconn* c = PQconnectdb(conninfo.c_str());
  bool ok = PQstatus(c) == CONNECTION_OK;
  if (ok) {
    PGresult* r = PQexec(c, sql.c_str());
    ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    if (!ok) ADD_FAILURE() << sql << ": " << PQresultErrorMessage(r);
    PQclear(r);
  } else {
    ADD_FAILURE() << "cannot reach the test server: " << PQerrorMessage(c);
  }
  PQfinish(c);
  return ok;
}

std::string query_one(const std::string& conninfo, const std::string& sql) {
  PGconn* c = PQconnectdb(conninfo.c_str());
  // Stays "NULL" for no row, an SQL NULL or a failure; only the failures are also reported to the
  // test.
  std::string out = "NULL";
  if (PQstatus(c) == CONNECTION_OK) {
    PGresult* r = PQexec(c, sql.c_str());
    if (PQresultStatus(r) != PGRES_TUPLES_OK)
      ADD_FAILURE() << sql << ": " << PQresultErrorMessage(r);
    else if (PQntuples(r) > 0 && !PQgetisnull(r, 0, 0))
      out = PQgetvalue(r, 0, 0);
    PQclear(r);
  } else {
    ADD_FAILURE() << "cannot reach the test server: " << PQerrorMessage(c);
  }
  PQfinish(c);
  return out;
}

// The name "app" in process 4711 becomes app_4711_0 for the first role. It goes into the SQL
// unquoted, where the server folds it to lower case, but unfolded into the connection string, so
// pass a plain lower-case identifier.
ScratchRole::ScratchRole(const std::string& name, const std::string& attributes)
    : name_(name + "_" + std::to_string(::getpid()) + "_" + std::to_string(serial()++)) {
  admin("DROP ROLE IF EXISTS " + name_);
  admin("CREATE ROLE " + name_ + " LOGIN " + attributes);
}

ScratchRole::~ScratchRole() { admin("DROP ROLE IF EXISTS " + name_); }

std::string server_conninfo() {
  std::ifstream in(TARVEN_PG_CONNINFO_FILE);
  std::string line;
  std::getline(in, line);
  if (line.empty())
    ADD_FAILURE() << "no test server: " << TARVEN_PG_CONNINFO_FILE
                  << " is missing (the postgres fixture did not run or failed)";
  return line;
}

ScratchDatabase::ScratchDatabase() {
  static std::atomic<int> serial{0};
  name_ = "test_" + std::to_string(::getpid()) + "_" + std::to_string(serial++);
  // Two calls, because PostgreSQL refuses these commands in a transaction block and runs several
  // statements sent as one string in a single transaction. The DROP clears a leftover from an
  // earlier process with the same id; conninfo_ is set only when both succeed.
  if (admin("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)") &&
      admin("CREATE DATABASE " + name_))
    conninfo_ = server_conninfo() + " dbname=" + name_;
}

ScratchDatabase::~ScratchDatabase() {
  // An empty conninfo_ means there is no database to drop. FORCE ends connections still open,
  // which would otherwise make the DROP fail.
  if (!conninfo_.empty()) admin("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
}

}  // namespace pg_test
