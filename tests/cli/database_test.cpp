// The command-line verbs on a register kept in a database: moved there from
// the files and back byte for byte, answering as the files do; backup and
// restore point to the server's own tools; the password is hidden from the process list and
// from every message.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "data/globals.h"
#include "runtime/store/postgres/pq.h"
#include "tests/cli/support.h"
#include "tests/support/pg_server.h"

namespace cli_test {
namespace {
namespace fs = std::filesystem;

class OnADatabase : public Register {};

// Every file of `dir` by name, with its bytes.
std::map<std::string, std::string> files_of(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    out[e.path().filename().string()] = read(e.path().string());
  return out;
}

TEST_F(OnADatabase, TheVerbsMoveARegisterOntoTheServerAndAnswerAsTheFilesDo) {
  pg_test::ScratchDatabase db;
  ASSERT_FALSE(db.conninfo().empty());
  sample();
  // The data directory of the database runs holds nothing.
  const std::string empty = make_dir("empty");
  auto on_db = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"--database", db.conninfo()});
    return run_in(empty, args);
  };

  const std::string d = make_dir("D"), e = make_dir("E");
  for (const char* format : {"csv", "jsonl"}) {
    SCOPED_TRACE(format);
    for (const auto& f : fs::directory_iterator(d)) fs::remove(f.path());
    for (const auto& f : fs::directory_iterator(e)) fs::remove(f.path());
    Result r = run({"export", "--all", "-o", d, "--format", format});
    ASSERT_EQ(r.status, 0) << r.err;
    r = on_db({"import", "--all", d, "--replace"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    r = on_db({"export", "--all", "-o", e, "--format", format});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(files_of(d).size(), 5u);
    EXPECT_EQ(files_of(e), files_of(d));
  }

  const std::vector<std::vector<std::string>> queries = {
      {"check"},
      {"search", "café"},
      {"search", "LINE 1"},
      {"search", "message", "--agency", "ZED"},
      {"search", "nothing like this"},
      {"search", "invoice", "--format", "csv"},
      {"stale", "--days", "90"},
      {"stale", "--days", "0"},
  };
  for (const auto& q : queries) {
    SCOPED_TRACE(q.front() + " " + q.back());
    Result files = run(q), table = on_db(q);
    EXPECT_EQ(table.status, files.status) << table.err;
    EXPECT_EQ(table.out, files.out);
    EXPECT_EQ(table.err, files.err);
  }

  // backup and restore: not done, pointing to the server's tools.
  const std::string to = make_dir("backups");
  Result r = on_db({"backup", to});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("pg_dump"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::is_empty(to));
  r = on_db({"restore", d});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("pg_restore"), std::string::npos) << r.err;
  // ...and the register is untouched.
  const std::string after = make_dir("after");
  EXPECT_EQ(on_db({"export", "--all", "-o", after, "--format", "jsonl"}).status, 0);
  EXPECT_EQ(files_of(after), files_of(d));
}

TEST_F(OnADatabase, AnImportChecksAndAnswersAsOnTheFilesAChunkAtATime) {
  // The server checks a chunk of rows at a time: the faults, their order
  // (across chunks, value faults among lookup faults), the counts, dry runs
  // and --replace must all be the files' own.
  pg_test::ScratchDatabase db;
  ASSERT_FALSE(db.conninfo().empty());
  sample();
  const std::string empty = make_dir("empty"), d = make_dir("D");
  auto on_db = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"--database", db.conninfo()});
    return run_in(empty, args);
  };
  ASSERT_EQ(run({"export", "--all", "-o", d}).status, 0);
  ASSERT_EQ(on_db({"import", "--all", d}).status, 0);

  const std::string h = "AGENCYCODE,LOCATIONCODE,STAFFCODE,CNTCTDATE,INFO,NOTIFY,PRINT,MEMO\n";
  // A distinct date for each i; line 4500 repeats line 10's key, 4100 names
  // no agency on file, 6000 no staff member, 4200 no date.
  auto date = [](int i, int century) {
    char out[16];
    std::snprintf(out, sizeof out, "%d-%02d-%02d", century + i / 336, 1 + i % 336 / 28, 1 + i % 28);
    return std::string(out);
  };
  std::string many = h, good = h;
  for (int i = 0; i < 9000; ++i) {
    const int line = i + 2;
    many += std::string(line == 4100 ? "XXX" : "SOC") + ",01," + (line == 6000 ? "ZZ" : "") + "," +
            (line == 4200 ? "31/02/30" : date(line == 4500 ? 8 : i, 2030)) + ",Row " +
            std::to_string(i) + ",N,Y,\"memo " + std::to_string(i) + "\"\n";
  }
  for (int i = 0; i < 5000; ++i)
    good += "ZED,02,," + date(i, 2060) + (i == 7 ? ",Half 50%_off\\ back" : ",Good ") +
            std::to_string(i) + ",N,Y," + (i == 9 ? "\"Line one\nLINE TWO %\"" : "") + "\n";
  write(path("many.csv"), many);
  write(path("good.csv"), good);
  write(path("again.csv"),
        h + "SOC,01,,22/12/26,Changed,Y,Y,\"new\nmemo\"\n" + "ZED,02,,2041-03-03,Another,N,N,\n");
  write(path("a.csv"), "AGENCYCODE,AGENCYNAME\nsoc,Again\nNEW,One\nnew,Two\n");
  const std::vector<std::vector<std::string>> runs = {
      {"import", "contact", path("many.csv"), "--dry-run"},
      {"import", "contact", path("many.csv")},
      {"import", "agency", path("a.csv")},
      {"import", "contact", path("good.csv"), "--dry-run"},
      {"import", "contact", path("good.csv")},
      {"import", "contact", path("good.csv")},
      {"import", "contact", path("again.csv")},
      {"import", "contact", path("again.csv"), "--replace"},
  };
  for (const auto& args : runs) {
    SCOPED_TRACE(args[2] + " " + args.back());
    Result files = run(args), table = on_db(args);
    EXPECT_EQ(table.status, files.status) << table.err;
    EXPECT_EQ(table.out, files.out);
    EXPECT_EQ(table.err, files.err);
    if (args[2] == path("many.csv")) {  // four faults, then "nothing written"
      EXPECT_EQ(std::count(files.err.begin(), files.err.end(), '\n'), 5) << files.err;
    }
    EXPECT_EQ(on_db({"export", "contact"}).out, run({"export", "contact"}).out);
  }
  // search: the server's filter first, then the program's own matcher.
  for (const char* text : {"good 4", "GOOD 12", "od 49", "50%_off\\", "%_o", "_", "\\", "o",
                           "one line", "line two %", "e two", "CHANGED", "zzz", "Good 4999 "}) {
    SCOPED_TRACE(text);
    Result files = run({"search", text}), table = on_db({"search", text});
    EXPECT_EQ(table.status, files.status) << table.err;
    EXPECT_EQ(table.out, files.out);
  }
  // check: the parents a chunk of children names are looked up together;
  // with an agency gone, the same orphans (numbered as each register
  // numbers them) and the same summary.
  open_files();
  AGY.AGENCYCODE = "ZED";
  ASSERT_EQ(store::get(AGENCY, AGENCYKEY), 0);
  ASSERT_EQ(store::del(AGENCY), 0);
  close();
  pq::Connection c;
  ASSERT_TRUE(c.open(db.conninfo()));
  ASSERT_TRUE(c.exec("DELETE FROM tarven.agency WHERE agencycode = 'ZED'").ok());
  auto unnumbered = [](const std::string& out) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (std::size_t nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1) {
      std::string l = out.substr(at, nl - at);
      if (std::size_t r = l.find(": record "); r != std::string::npos)
        l.erase(r, l.find(':', r + 2) - r);
      // A file is named by its table on the server ("BRANCH.DAT": "branch").
      if (std::size_t dat = l.find(".DAT: "); dat != std::string::npos && dat < l.find(' ')) {
        for (std::size_t i = 0; i < dat; ++i)
          l[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(l[i])));
        l.erase(dat, 4);
      }
      lines.push_back(l);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  Result files = run({"check"}), table = on_db({"check"});
  EXPECT_EQ(table.status, 1) << table.err;
  EXPECT_EQ(table.status, files.status);
  EXPECT_GT(std::count(files.out.begin(), files.out.end(), '\n'), 5000) << files.out;
  EXPECT_EQ(unnumbered(table.out), unnumbered(files.out));
}

// The host directory and user of the test server's connection string.
std::string server_option(const std::string& conninfo, const std::string& key) {
  std::size_t at = conninfo.find(key + "=");
  if (at == std::string::npos) return "";
  at += key.size() + 1;
  return conninfo.substr(at, conninfo.find(' ', at) - at);
}

TEST_F(OnADatabase, APasswordNeverShowsInTheProcessListOrAMessage) {
  pg_test::ScratchDatabase db;
  ASSERT_FALSE(db.conninfo().empty());
  const std::string host = server_option(db.conninfo(), "host");
  const std::string user = server_option(db.conninfo(), "user");
  const std::string empty = make_dir("empty");
  // The test server trusts its user, so any password connects.
  const std::string uri = "postgresql://" + user + ":s%40kret%2F9@/" + db.name() + "?host=" + host;

  // A copy that waits on its standard input, its command line read meanwhile.
  int in[2];
  ASSERT_EQ(::pipe(in), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::close(in[1]);
    int err = ::open((empty + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(err, 1);
    ::dup2(err, 2);
    ::execl(TARVEN_PATH, TARVEN_PATH, "--data-dir", empty.c_str(), "--database", uri.c_str(),
            "import", "location", "-", "--format", "csv", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  std::string cmdline;
  for (int tries = 0; tries < 200; ++tries) {
    cmdline = read("/proc/" + std::to_string(pid) + "/cmdline");
    if (cmdline.find("********") != std::string::npos) break;
    ::usleep(10000);
  }
  ::close(in[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_NE(cmdline.find("postgresql://" + user + ":" + std::string(12, '*') + "@/"),
            std::string::npos)
      << cmdline << read(empty + "/stderr");
  for (const char* secret : {"s%40kret", "s@kret", "%2F9"})
    EXPECT_EQ(cmdline.find(secret), std::string::npos) << cmdline;

  // Refused by the server, or not reachable, or not even a connection
  // string: the message names the server, never the password.
  const std::vector<std::string> refused = {
      "postgresql://nosuchuser:s%40kret%2F9@/" + db.name() + "?host=" + host,
      "postgresql://" + user + ":s%40kret%2F9@/nosuchdb?host=" + host,
      "host=/nonexistent password=s@kret/9",
      "postgresql://" + user + ":s@kret%zz9@/x?host=" + host,
  };
  for (const std::string& conninfo : refused) {
    for (bool from_env : {false, true}) {
      SCOPED_TRACE(conninfo);
      Result r;
      if (from_env) {
        ::setenv("TARVEN_DATABASE", conninfo.c_str(), 1);
        r = run_in(empty, {"check"});
        ::unsetenv("TARVEN_DATABASE");
      } else {
        r = run_in(empty, {"--database", conninfo, "check"});
      }
      EXPECT_EQ(r.status, 2);
      EXPECT_NE(r.err.find("cannot reach the database server"), std::string::npos) << r.err;
      for (const char* secret : {"s%40kret", "s@kret", "kret"})
        EXPECT_EQ(r.err.find(secret), std::string::npos) << r.err;
    }
  }
}

}  // namespace
}  // namespace cli_test
