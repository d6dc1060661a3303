// Several operators (stress_client processes) and an import at once on one
// small register of the throwaway server, for a bounded time; afterwards the
// register must hold no orphan and no duplicate key, pass `tarven check`,
// and agree with what every client was told: each acknowledged change is
// there unless a later acknowledged one replaced it, and nothing refused or
// never written is.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/pg_server.h"

namespace {

namespace fs = std::filesystem;

constexpr int kClients = 4;
constexpr double kSeconds = 20;

long long now_ns() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

int run(const std::string& cmd) {
  int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Rows of `sql`, each row's columns joined with '|'.
std::vector<std::string> rows_of(PGconn* c, const std::string& sql) {
  PGresult* r = PQexec(c, sql.c_str());
  EXPECT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << sql << ": " << PQresultErrorMessage(r);
  std::vector<std::string> out;
  for (int i = 0; i < PQntuples(r); ++i) {
    std::string row;
    for (int j = 0; j < PQnfields(r); ++j) row += (j ? "|" : "") + std::string(PQgetvalue(r, i, j));
    out.push_back(row);
  }
  PQclear(r);
  return out;
}

// An orphan, over the six references: a row each.
const char* const kOrphans[] = {
    "SELECT 'branch->agency ' || agencycode || '/' || locationcde FROM tarven.branch b WHERE NOT "
    "EXISTS "
    "(SELECT 1 FROM tarven.agency a WHERE a.agencycode = b.agencycode)",
    "SELECT 'branch->location ' || agencycode || '/' || locationcde FROM tarven.branch b WHERE NOT "
    "EXISTS "
    "(SELECT 1 FROM tarven.location l WHERE l.locationcode = b.locationcde)",
    "SELECT 'staff->branch ' || agencycode || '/' || branchcode FROM tarven.staff s WHERE NOT "
    "EXISTS "
    "(SELECT 1 FROM tarven.branch b WHERE b.agencycode = s.agencycode AND b.locationcde = "
    "s.branchcode)",
    "SELECT 'contact->agency ' || agencycode FROM tarven.contact c WHERE NOT EXISTS (SELECT 1 "
    "FROM tarven.agency a WHERE a.agencycode = c.agencycode)",
    "SELECT 'contact->branch ' || agencycode || '/' || locationcode FROM tarven.contact c WHERE "
    "NOT EXISTS "
    "(SELECT 1 FROM tarven.branch b WHERE b.agencycode = c.agencycode AND b.locationcde = "
    "c.locationcode)",
    "SELECT 'contact->staff ' || agencycode || '/' || locationcode || '/' || staffcode FROM "
    "tarven.contact c WHERE "
    "coalesce(staffcode, '') <> '' AND NOT EXISTS (SELECT 1 FROM tarven.staff s WHERE "
    "s.agencycode = c.agencycode AND s.branchcode = c.locationcode AND s.initials = "
    "c.staffcode)"};

// One answer a client (or the import) was given.
struct Answer {
  char kind;  // 'W' written, 'D' deleted, 'R' refused
  std::string token;
  long long start = 0, ack = 0;
};

// The register's records of the four files written, "FILE KEY" -> token,
// as one statement read them between t0 and t1.
struct State {
  long long t0 = 0, t1 = 0;
  std::map<std::string, std::string> rows;
};

State read_state(PGconn* c) {
  State st;
  st.t0 = now_ns();
  for (const std::string& r : rows_of(
           c,
           "SELECT 'AGENCY ' || agencycode, agencyname FROM tarven.agency UNION ALL SELECT 'BRANCH "
           "' || agencycode || '/' || locationcde, address1 FROM tarven.branch UNION ALL SELECT "
           "'STAFF ' || agencycode || '/' || branchcode || '/' || initials, staffname FROM "
           "tarven.staff UNION ALL SELECT 'CONTACT ' || agencycode || '/' || locationcode || '/' "
           "|| cntctdate_day, info FROM tarven.contact")) {
    const std::size_t bar = r.find('|');
    st.rows[r.substr(0, bar)] = r.substr(bar + 1);
  }
  st.t1 = now_ns();
  return st;
}

// The answers of one key, arranged to test a state against them quickly.
class History {
 public:
  explicit History(const std::vector<Answer>& list) {
    for (const Answer& a : list) {
      if (a.kind == 'R') {
        refused_.insert(a.token);
        continue;
      }
      if (a.kind == 'W') written_[a.token] = &a;
      done_.push_back({a.ack, a.start});
      if (a.kind == 'W') adds_.push_back({a.ack, a.start});
      if (a.kind == 'D') deletes_.push_back({a.start, a.ack});
    }
    for (auto* v : {&done_, &adds_, &deletes_}) {
      std::sort(v->begin(), v->end());
      for (std::size_t i = 1; i < v->size(); ++i)
        (*v)[i].second = std::max((*v)[i].second, (*v)[i - 1].second);
    }
  }

  // "" when a state between t0 and t1 holding `token` (nullptr: no record)
  // agrees with the answers, else what is wrong.
  std::string judge(const std::string* token, long long t0, long long t1) const {
    if (token) {
      auto w = written_.find(*token);
      if (w == written_.end())
        return *token + " there, " + (refused_.count(*token) ? "refused" : "never written");
      if (w->second->start > t1) return *token + " there before its write began";
      // An acknowledged write or delete begun after this one was answered
      // and answered before the state was read should have replaced it.
      if (latest(done_, t0) > w->second->ack) return *token + " there, a later answer lost";
      return "";
    }
    // Missing: every write answered before the state was read needs a
    // delete begun before the state was read and answered after the write began.
    const long long last_write = latest(adds_, t0);
    if (last_write < 0) return "";
    long long reach = -1;
    auto d = std::lower_bound(deletes_.begin(), deletes_.end(), std::make_pair(t1, 0LL));
    if (d != deletes_.begin()) reach = std::prev(d)->second;
    return reach > last_write ? "" : "missing, an acknowledged write lost";
  }

 private:
  // Of the pairs (key, value) with key < t (prefix maxima), the largest value; -1 none.
  static long long latest(const std::vector<std::pair<long long, long long>>& v, long long t) {
    auto it = std::lower_bound(v.begin(), v.end(), std::make_pair(t, 0LL));
    return it == v.begin() ? -1 : std::prev(it)->second;
  }
  std::map<std::string, const Answer*> written_;
  std::set<std::string> refused_;
  std::vector<std::pair<long long, long long>> done_;     // (ack, start) of W and D
  std::vector<std::pair<long long, long long>> adds_;     // (ack, start) of W
  std::vector<std::pair<long long, long long>> deletes_;  // (start, ack) of D
};

TEST(Stress, OperatorsAndAnImportLeaveTheRegisterWholeAndAsTold) {
  pg_test::ScratchDatabase db;
  ASSERT_FALSE(db.conninfo().empty());
  const std::string dir =
      fs::temp_directory_path() / ("tarven-stress-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string tarven =
      std::string(TARVEN_PATH) + " --data-dir " + dir + " --database '" + db.conninfo() + "'";
  std::ofstream(dir + "/agency.csv") << "AGENCYCODE,AGENCYNAME\nA0,seed\nA1,seed\nA2,seed\n";
  std::ofstream(dir + "/location.csv") << "LOCATIONCODE,LOCATION\nL0,seed\nL1,seed\n";
  // The other three files made empty.
  std::ofstream(dir + "/branch.csv") << "AGENCYCODE,LOCATIONCDE,ADDRESS1\n";
  std::ofstream(dir + "/staff.csv") << "AGENCYCODE,BRANCHCODE,INITIALS,STAFFNAME\n";
  std::ofstream(dir + "/contact.csv") << "AGENCYCODE,LOCATIONCODE,CNTCTDATE,INFO\n";
  ASSERT_EQ(run(tarven + " import --all " + dir + " >/dev/null"), 0);
  for (const char* seed : {"agency", "location", "branch", "staff", "contact"})
    fs::remove(dir + "/" + seed + ".csv");

  const long long began = now_ns();
  std::map<std::string, std::vector<Answer>> answers;  // "FILE KEY"
  for (const char* a : {"A0", "A1", "A2"})
    answers[std::string("AGENCY ") + a].push_back({'W', "seed", 0, began});
  std::vector<pid_t> clients;
  for (int i = 0; i < kClients; ++i) {
    pid_t p = ::fork();
    if (p == 0) {
      const std::string id = std::to_string(i);
      ::execl(STRESS_CLIENT, STRESS_CLIENT, db.conninfo().c_str(), id.c_str(),
              std::to_string(kSeconds).c_str(), (dir + "/log" + id).c_str(), id.c_str(), nullptr);
      ::_exit(127);
    }
    clients.push_back(p);
  }
  // Orphans at any moment, not only at the end (a parent added again would
  // hide one): the six references in one statement, one state.
  std::string any_orphan;
  for (const char* q : kOrphans)
    any_orphan += (any_orphan.empty() ? "" : " UNION ALL ") + std::string(q);
  std::atomic<bool> done{false};
  long seen_orphans = 0, looks = 0;
  std::vector<State> states;  // the register as it stood, now and then
  std::thread monitor([&] {
    PGconn* m = PQconnectdb(db.conninfo().c_str());
    while (!done) {
      for (const std::string& o : rows_of(m, any_orphan)) {
        ++seen_orphans;
        ADD_FAILURE() << "orphan while running: " << o;
      }
      ++looks;
      states.push_back(read_state(m));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    PQfinish(m);
  });
  // The import beside them: two branches at a time, replacing what is there.
  long imports = 0, imports_done = 0;
  const long long import_end = began + static_cast<long long>(kSeconds * 1e9);
  while (now_ns() < import_end) {
    const std::string t = "imp" + std::to_string(++imports);
    const std::string a = "A" + std::to_string(imports % 3);
    std::ofstream(dir + "/import.csv") << "AGENCYCODE,LOCATIONCDE,ADDRESS1\n"
                                       << a << ",L0," << t << "\n"
                                       << a << ",L1," << t << "\n";
    const long long start = now_ns();
    const int status =
        run(tarven + " import branch " + dir + "/import.csv --replace >/dev/null 2>&1");
    const long long ack = now_ns();
    for (const char* l : {"L0", "L1"})
      answers["BRANCH " + a + "/" + l].push_back({status == 0 ? 'W' : 'R', t, start, ack});
    imports_done += status == 0;
  }
  for (pid_t p : clients) {
    int status = 0;
    ASSERT_EQ(::waitpid(p, &status, 0), p);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  done = true;
  monitor.join();
  const double took = static_cast<double>(now_ns() - began) / 1e9;

  long operations = 0, refused = 0;
  std::map<int, long> refusals;
  for (int i = 0; i < kClients; ++i) {
    std::ifstream in(dir + "/log" + std::to_string(i));
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      Answer a;
      std::string file, key;
      words >> a.kind >> file >> key >> a.token;
      if (a.kind == 'R') {
        int code = 0;
        words >> code;
        ++refusals[code];
        ++refused;
      } else {
        words >> a.start >> a.ack;
      }
      ++operations;
      answers[file + " " + key].push_back(a);
    }
  }

  PGconn* c = PQconnectdb(db.conninfo().c_str());
  ASSERT_EQ(PQstatus(c), CONNECTION_OK) << PQerrorMessage(c);
  long orphan_count = 0;
  for (const char* q : kOrphans) {
    std::vector<std::string> found = rows_of(c, q);
    orphan_count += static_cast<long>(found.size());
    for (const std::string& f : found) ADD_FAILURE() << "orphan: " << f;
  }
  // No duplicate key.
  long duplicates = 0;
  const char* keys[][2] = {{"agency", "agencycode"},
                           {"branch", "agencycode, locationcde"},
                           {"staff", "agencycode, branchcode, initials"},
                           {"contact", "agencycode, locationcode, cntctdate_day"},
                           {"location", "locationcode"}};
  for (const auto& [table, key] : keys)
    for (const std::string& d :
         rows_of(c, std::string("SELECT ") + key + ", count(*) FROM tarven." + table +
                        " GROUP BY " + key + " HAVING count(*) > 1")) {
      ++duplicates;
      ADD_FAILURE() << "duplicate key: " << table << " " << d;
    }
  states.push_back(read_state(c));
  PQfinish(c);

  // Replay: every state read, while running and at the end, against every
  // answer given for each key.
  std::map<std::string, History> histories;
  for (const auto& [key, list] : answers) histories.emplace(key, History(list));
  long wrong = 0;
  for (const State& st : states) {
    for (const auto& [key, token] : st.rows)
      if (!histories.count(key)) histories.emplace(key, History({}));
    for (const auto& [key, h] : histories) {
      auto row = st.rows.find(key);
      const std::string why = h.judge(row == st.rows.end() ? nullptr : &row->second, st.t0, st.t1);
      if (why.empty()) continue;
      if (++wrong <= 10) ADD_FAILURE() << key << ": " << why;
    }
  }
  std::string out;
  EXPECT_EQ(run(tarven + " check >" + dir + "/check.out 2>&1"), 0);
  std::ifstream check(dir + "/check.out");
  std::getline(check, out, '\0');
  EXPECT_EQ(orphan_count, 0);
  EXPECT_EQ(seen_orphans, 0);
  EXPECT_EQ(duplicates, 0);
  EXPECT_EQ(wrong, 0);

  std::printf("stress: %d client processes and an import, %.1f s\n", kClients, took);
  std::printf("stress: %ld client operations, %ld written or deleted, %ld refused\n", operations,
              operations - refused, refused);
  for (const auto& [code, n] : refusals) std::printf("stress:   refused with %d: %ld\n", code, n);
  std::printf("stress: %ld imports, %ld committed\n", imports, imports_done);
  std::printf("stress: orphans seen while running %ld (%ld looks)\n", seen_orphans, looks);
  std::printf("stress: %zu states of the register read, %ld records in them against the answers\n",
              states.size(), wrong);
  std::printf("stress: orphans at the end %ld, duplicate keys %ld, check: %s\n", orphan_count,
              duplicates, out.empty() ? "(nothing)" : out.c_str());
  if (!std::getenv("STRESS_KEEP")) fs::remove_all(dir);
}

}  // namespace
