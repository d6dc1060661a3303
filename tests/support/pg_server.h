// The throwaway PostgreSQL server the test run started (scripts/pg.sh,
// the CTest fixture "postgres"), and a database of one's own on it.
#pragma once

#include <string>

namespace pg_test {

// The server's connection string; the calling test fails when there is none.
std::string server_conninfo();

// A new empty database, dropped (with its connections) when this ends, so
// that tests running at once never meet each other's tables.
class ScratchDatabase {
 public:
  ScratchDatabase();
  ~ScratchDatabase();
  ScratchDatabase(const ScratchDatabase&) = delete;
  ScratchDatabase& operator=(const ScratchDatabase&) = delete;

  // Empty when the database could not be made (the test has failed then).
  const std::string& conninfo() const { return conninfo_; }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  std::string conninfo_;
};

// A new login role of the server (roles are the server's, not a
// database's: the name is the test's own), dropped when this ends. Declare
// it before the databases it has rights in, so that they go first.
class ScratchRole {
 public:
  // `attributes`: what CREATE ROLE takes after LOGIN ("CREATEDB", "").
  explicit ScratchRole(const std::string& name, const std::string& attributes = "");
  ~ScratchRole();
  ScratchRole(const ScratchRole&) = delete;
  ScratchRole& operator=(const ScratchRole&) = delete;

  const std::string& name() const { return name_; }
  // The connection string of `db` as this role.
  std::string on(const ScratchDatabase& db) const { return db.conninfo() + " user=" + name_; }

 private:
  std::string name_;
};

// Runs statements on `conninfo` (the server's own role unless it says
// otherwise); the calling test fails when they do not all succeed.
bool run_sql(const std::string& conninfo, const std::string& sql);
// The first column of the first row of a query, "NULL" for none.
std::string query_one(const std::string& conninfo, const std::string& sql);

}  // namespace pg_test
