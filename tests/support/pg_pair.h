// The primary and streaming standby a failover test's CTest fixture started
// (scripts/pg.sh pair, state directory in TARVEN_PG_PAIR), and what a test
// does to them: crash the primary, promote the standby, run its own SQL;
// and the store of the process on a database, as the program has it.
#pragma once

#include <string>
#include <vector>

namespace pg_test {

class Pair {
 public:
  // Fails the calling test when the fixture left no pair.
  Pair();
  // Both hosts with target_session_attrs=read-write: what the program gets.
  const std::string& conninfo() const { return conninfo_; }
  // Each server alone.
  const std::string& primary() const { return primary_; }
  const std::string& standby() const { return standby_; }
  // The primary stopped at once (pg_ctl -m immediate); the standby made
  // the primary. False (and a test failure) when the script fails.
  bool crash() const;
  bool promote() const;

 private:
  std::string state_, conninfo_, primary_, standby_;
};

// Runs `sql` with its parameters on the server `conninfo` names: the rows'
// first columns, or a test failure and nothing.
std::vector<std::string> sql(const std::string& conninfo, const std::string& sql,
                             const std::vector<std::string>& params = {});

// What the program's end threw (the exit hook OnServer installs).
struct Ended {
  int status;
  std::string message;
};

// The store on the database `conninfo` names, with AGENCY made and open, a
// data directory of its own and an exit hook that throws Ended.
class OnServer {
 public:
  explicit OnServer(const std::string& conninfo);
  ~OnServer();
  OnServer(const OnServer&) = delete;
  OnServer& operator=(const OnServer&) = delete;
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

}  // namespace pg_test
