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

}  // namespace pg_test
