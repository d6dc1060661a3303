// Two programs on one data directory: the lock refuses the second, and a
// program killed at any moment leaves a sound file holding every change it
// reported done.
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "tests/store/fixture.h"

namespace store_test {
namespace {

// A running store_child with a pipe from its standard output and one to
// its standard input.
struct Child {
  pid_t pid = -1;
  int out = -1;  // read end of its stdout
  int in = -1;   // write end of its stdin

  Child(const std::vector<std::string>& args) {
    int o[2], i[2];
    if (::pipe(o) != 0 || ::pipe(i) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::dup2(o[1], 1);
      ::dup2(i[0], 0);
      ::close(o[0]);
      ::close(o[1]);
      ::close(i[0]);
      ::close(i[1]);
      std::vector<char*> argv;
      std::string exe = STORE_CHILD;
      argv.push_back(exe.data());
      std::vector<std::string> copy = args;
      for (auto& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(exe.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(o[1]);
    ::close(i[0]);
    out = o[0];
    in = i[1];
  }
  ~Child() {
    if (in >= 0) ::close(in);
    if (out >= 0) ::close(out);
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  // Reads until `want` has been seen or the pipe ends.
  std::string read_until(const std::string& want) {
    std::string got;
    char buf[256];
    while (got.find(want) == std::string::npos) {
      ssize_t n = ::read(out, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }
  // Closes its stdin and waits; its exit status.
  int finish() {
    ::close(in);
    in = -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

class Processes : public StoreTest {};

TEST_F(Processes, SecondProgramIsRefused) {
  Child holder({"hold", dir_});
  ASSERT_EQ(holder.read_until("ready\n"), "ready\n");
  const std::string before = file_bytes(path("AGENCY.DAT"));
  EXPECT_EQ(store::open(AGENCY), store::kAccessDenied);
  EXPECT_EQ(store::error(), "ACCESS DENIED");
  EXPECT_EQ(store::create(AGENCY), store::kAccessDenied);
  EXPECT_EQ(file_bytes(path("AGENCY.DAT")), before);
  EXPECT_EQ(holder.finish(), 0);
  EXPECT_EQ(store::open(AGENCY), 0);
  // And the other way round: while this program holds it, a child is refused,
  // also after a check read the file on a second connection of its own.
  Child second({"hold", dir_});
  EXPECT_EQ(second.finish(), store::kAccessDenied);
  EXPECT_TRUE(store::verify(AGENCY).empty());
  Child third({"hold", dir_});
  EXPECT_EQ(third.finish(), store::kAccessDenied);
}

TEST_F(Processes, RestoreIsRefusedWhileAnotherProgramHoldsTheFile) {
  const std::string copy = dir_ + "/copy.bak";
  ASSERT_EQ(store::create(AGENCY), 0);
  seed::buffer(seed::Agency{.code = "A1"});
  ASSERT_EQ(store::add(AGENCY), 0);
  ASSERT_EQ(store::backup(AGENCY, copy), 0);
  store::close(AGENCY);
  Child holder({"hold", dir_});
  ASSERT_EQ(holder.read_until("ready\n"), "ready\n");
  const std::string before = file_bytes(path("AGENCY.DAT"));
  EXPECT_EQ(store::restore(AGENCY.decl(), copy), store::kAccessDenied);
  EXPECT_EQ(file_bytes(path("AGENCY.DAT")), before);
  EXPECT_EQ(stray_files(dir_), "copy.bak ");
  EXPECT_EQ(holder.finish(), 0);
  EXPECT_EQ(store::restore(AGENCY.decl(), copy), 0);
}

// The agencies and locations as code -> name, read through the store.
std::map<std::string, std::string> names_of(store::Key k) {
  std::map<std::string, std::string> out;
  store::set(k);
  while (store::next(*k.file) == 0) {
    if (k.file == &AGENCY)
      out[AGY.AGENCYCODE.trimmed()] = AGY.AGENCYNAME.trimmed();
    else
      out[LOC.LOCATIONCODE.trimmed()] = LOC.LOCATION.trimmed();
  }
  return out;
}

TEST_F(Processes, AReaderBesideTheWriterSeesWholeBatchesAndHoldsNoWriteUp) {
  ASSERT_EQ(store::create(AGENCY), 0);
  ASSERT_EQ(store::create(LOCATION), 0);
  store::close_all();
  // A slow disk keeps each batch between its two commits for a while.
  Child writer({"batches", dir_, "slow"});
  ASSERT_EQ(writer.read_until("ready\n"), "ready\n");
  // The writer still holds the files against a second writer.
  EXPECT_EQ(store::open(AGENCY), store::kAccessDenied);
  std::size_t first = 0, last = 0;
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::size_t failed = 9;
    ASSERT_EQ(store::open_consistent({&AGENCY, &LOCATION}, &failed), 0) << failed;
    const auto agencies = names_of(AGENCYKEY);
    // Never one file of a batch without the other.
    ASSERT_EQ(agencies, names_of(LOCATIONKEY));
    // What was read stays as it was while the writer goes on, and is read
    // only: the copy is this reader's alone.
    ::usleep(2000);
    EXPECT_EQ(names_of(AGENCYKEY), agencies);
    EXPECT_EQ(store::add(AGENCY), store::kReadOnly);
    (round == 0 ? first : last) = std::stoul(agencies.empty() ? "0" : agencies.rbegin()->second);
    for (const auto& [code, name] : agencies) last = std::max(last, std::stoul(name));
    store::close_all();
  }
  // The writer went on meanwhile, and the copies are gone.
  EXPECT_GT(last, first);
  const char* tmp = std::getenv("TMPDIR");
  const std::string mine = "tarven-snapshot-" + std::to_string(::getpid()) + "-";
  for (const auto& e : std::filesystem::directory_iterator(tmp && *tmp ? tmp : "/tmp"))
    EXPECT_NE(e.path().filename().string().rfind(mine, 0), 0u) << e.path();
  ::kill(writer.pid, SIGKILL);
}

TEST_F(Processes, ACopyIsOutdatedOnceItsFileIsWritten) {
  ASSERT_EQ(store::create(AGENCY), 0);
  store::close_all();
  Child holder({"hold", dir_});
  ASSERT_EQ(holder.read_until("ready\n"), "ready\n");
  ASSERT_EQ(store::open_consistent({&AGENCY}), 0);
  EXPECT_FALSE(store::outdated({&AGENCY}));
  EXPECT_EQ(holder.finish(), 0);
  EXPECT_FALSE(store::outdated({&AGENCY}));  // closed, not written
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path("AGENCY.DAT").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "INSERT INTO free_recno VALUES(7)", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  EXPECT_TRUE(store::outdated({&AGENCY}));
  store::close_all();
  // Read in place, a file is never outdated: nothing else writes it.
  ASSERT_EQ(store::open_consistent({&AGENCY}), 0);
  EXPECT_FALSE(store::outdated({&AGENCY}));
}

std::string integrity(const std::string& file) {
  sqlite3* db = nullptr;
  std::string out;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_exec(
        db, "PRAGMA integrity_check",
        [](void* o, int, char** v, char**) {
          *static_cast<std::string*>(o) += v[0] ? v[0] : "";
          return 0;
        },
        &out, nullptr);
  }
  sqlite3_close(db);
  return out;
}

TEST_F(Processes, KilledAtRandomMomentsLosesNothingReported) {
  std::mt19937 random(20261222);
  std::map<std::int32_t, std::int32_t> dates;  // recno -> date reported added
  std::map<std::int32_t, long> puts;           // recno -> last counter reported
  int kills = 0;
  for (int run = 1; run <= 24; ++run) {
    {
      Child child({"churn", dir_, std::to_string(run)});
      // Let it get going, then kill it at a random moment of its work.
      std::string got = child.read_until("\n");
      ::usleep(static_cast<useconds_t>(std::uniform_int_distribution<int>(1000, 60000)(random)));
      ::kill(child.pid, SIGKILL);
      ::waitpid(child.pid, nullptr, 0);
      child.pid = -1;
      got += child.read_until("\x01");  // the rest of what it wrote
      ++kills;
      std::istringstream lines(got);
      std::string line;
      while (std::getline(lines, line)) {
        if (lines.eof()) break;  // an unfinished line reports nothing
        char kind;
        long a, b;
        std::istringstream fields(line);
        ASSERT_TRUE(fields >> kind >> a >> b) << line;
        if (kind == 'A') dates[static_cast<std::int32_t>(a)] = static_cast<std::int32_t>(b);
        if (kind == 'P') puts[static_cast<std::int32_t>(a)] = b;
      }
    }
    ASSERT_EQ(stray_files(dir_) == "" || stray_files(dir_) == "CONTACT.DAT-journal ", true);
    ASSERT_EQ(store::open(CONTACT), 0) << "after kill " << kills;
    store::close(CONTACT);
    // A clean run after the kill leaves nothing beside the data file.
    EXPECT_EQ(stray_files(dir_), "") << "after kill " << kills;
    ASSERT_EQ(integrity(path("CONTACT.DAT")), "ok") << "after kill " << kills;
    ASSERT_EQ(store::open(CONTACT), 0);
    for (const auto& [recno, date] : dates) {
      ASSERT_EQ(store::get(CONTACT, recno), 0) << recno;
      ASSERT_EQ(static_cast<std::int32_t>(CON.CNTCTDATE), date) << recno;
      ASSERT_EQ(CON.MEMO.str(), std::string(1014, static_cast<char>('a' + date % 1000000 % 26)));
      auto p = puts.find(recno);
      // A put in flight at the kill may have landed after the last one told.
      ASSERT_GE(std::stol(CON.INFO.trimmed()), p == puts.end() ? 0 : p->second) << recno;
    }
    store::close(CONTACT);
  }
  EXPECT_GE(kills, 20);
  EXPECT_GT(dates.size(), 50u);
}

}  // namespace
}  // namespace store_test
