// check, search, stale, backup and restore on the sample register, and the
// exit statuses of usage errors and of files that cannot be used.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "data/globals.h"
#include "runtime/store/store.h"
#include "runtime/types.h"
#include "tests/cli/support.h"
#include "tests/support/seed.h"

namespace cli_test {
namespace {
namespace fs = std::filesystem;

class Verbs : public Register {
 protected:
  // A branch of an agency not on file and a contact naming a staff member
  // not on file.
  void add_orphans() const {
    open_files();
    seed::branch({.agency = "GON", .location = "01", .address1 = "Gone"});
    seed::contact({.agency = "ZED",
                   .location = "02",
                   .date = dates::day_number(2026, 3, 1),
                   .staff = "ZZ",
                   .info = "With nobody on file"});
    close();
  }
};

// Overwrites the file from byte `at` on with `n` bytes of 0xFF.
void damage(const std::string& file, long at, long n) {
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(at);
  f << std::string(static_cast<std::size_t>(n), '\xff');
}

// Runs SQL on a closed data file, as another tool could.
void plant(const std::string& file, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

TEST_F(Verbs, CheckFindsOrphansAndDamageAndNeverWrites) {
  sample();
  Result r = run({"check"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "5 files checked: no problems\n");

  add_orphans();
  const std::string file_before = read(path("CONTACT.DAT"));
  r = run({"check"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "BRANCH.DAT: record 3: GON/01: agency GON not on file\n"
            "CONTACT.DAT: record 3: ZED/02/2026-03-01: staff ZED/02/ZZ not on file\n"
            "5 files checked: 2 problems\n");
  EXPECT_EQ(read(path("CONTACT.DAT")), file_before);

  // Damage past the file's first page: reported, no crash, export refuses.
  damage(path("CONTACT.DAT"), 4096, 8192);
  r = run({"check"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE((r.out + r.err).find("CONTACT.DAT"), std::string::npos) << r.out << r.err;
  EXPECT_EQ(run({"export", "contact"}).status, 2);
  // An output file is replaced only once complete.
  write(path("out.csv"), "before\n");
  EXPECT_EQ(run({"export", "contact", "-o", path("out.csv")}).status, 2);
  EXPECT_EQ(read(path("out.csv")), "before\n");
  for (const auto& e : fs::directory_iterator(dir()))
    EXPECT_EQ(e.path().filename().string().find(".tarven"), std::string::npos) << e.path();
  // A link there is replaced as a file is, never written through.
  write(path("real.csv"), "mine\n");
  fs::create_symlink(path("real.csv"), path("link.csv"));
  EXPECT_EQ(run({"export", "agency", "-o", path("link.csv")}).status, 0);
  EXPECT_FALSE(fs::is_symlink(path("link.csv")));
  EXPECT_EQ(read(path("link.csv")), run({"export", "agency"}).out);
  EXPECT_EQ(read(path("real.csv")), "mine\n");
}

// Every file's own problems come first, in file order, then those of the
// references, each checked only between sound files.
TEST_F(Verbs, CheckReportsTheFilesOwnProblemsBeforeTheReferences) {
  sample();
  add_orphans();
  plant(path("LOCATION.DAT"), "INSERT INTO free_recno VALUES(-3)");
  Result r = run({"check"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "LOCATION.DAT: free list entry out of range\n"
            "BRANCH.DAT: record 3: GON/01: agency GON not on file\n"
            "CONTACT.DAT: record 3: ZED/02/2026-03-01: staff ZED/02/ZZ not on file\n"
            "5 files checked: 3 problems\n");
  plant(path("CONTACT.DAT"), "INSERT INTO free_recno VALUES(-3)");
  r = run({"check"});
  EXPECT_EQ(r.out,
            "CONTACT.DAT: free list entry out of range\n"
            "LOCATION.DAT: free list entry out of range\n"
            "BRANCH.DAT: record 3: GON/01: agency GON not on file\n"
            "5 files checked: 3 problems\n");
}

TEST_F(Verbs, SearchIgnoresCaseAndAccentsAndShowsTheLinesFound) {
  sample();
  open_files();
  // Small letters whose capitals are not in code page 437 (a acute, e grave).
  seed::contact({.agency = "ZED",
                 .location = "02",
                 .date = dates::day_number(2025, 2, 1),
                 .info = "Tea in M\xa0laga",
                 .notify = "N",
                 .print = "N",
                 .memo = "Tr\x8as bien."});
  // 0x90 E acute, 0x82 e acute, 0xd4 is not a letter (a box corner).
  seed::contact({.agency = "ZED",
                 .location = "02",
                 .date = dates::day_number(2025, 3, 1),
                 .info = "R\x82sum\x82 sent to GEN\x90VE \xd4",
                 .notify = "N",
                 .print = "N"});
  close();
  Result r = run({"search", "café"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "2026-12-22 SOC 01 FG Rates agreed; the CAFÉ invoice, \"final\"\n");
  r = run({"search", "LINE 1"});
  EXPECT_EQ(r.out,
            "2026-12-22 SOC 01 FG Rates agreed; the CAFÉ invoice, \"final\"\n"
            "      Line 1 of the notes, with a comma, and \"quotes\"\n"
            "      Line 10 of the notes, with a comma, and \"quotes\"\n"
            "      Line 11 of the notes, with a comma, and \"quotes\"\n"
            "      Line 12 of the notes, with a comma, and \"quotes\"\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string first;  // start of the output
  };
  const Case cases[] = {
      {{"search", "MESSAGE"},
       0,
       "2025-01-05 ZED 02    Phoned, nobody named\n    Left a message.\n"},
      {{"search", "message", "--agency", "soc"}, 1, ""},
      {{"search", "message", "--agency", "zed"}, 0, "2025-01-05 ZED 02"},
      {{"search", "MÁLAGA"}, 0, "2025-02-01 ZED 02    Tea in Málaga\n"},
      {{"search", "TRÈS"}, 0, "2025-02-01 ZED 02    Tea in Málaga\n    Très bien.\n"},
      {{"search", "ÿ"}, 0, "2025-01-05 ZED 02    Phoned, nobody named\n"},
      {{"search", "resume"}, 0, "2025-03-01 ZED 02    Résumé sent to GENÉVE ╘\n"},
      {{"search", "geneve"}, 0, "2025-03-01 ZED 02    Résumé sent to GENÉVE ╘\n"},
      {{"search", "GENÈVE"}, 0, "2025-03-01 ZED 02    Résumé sent to GENÉVE ╘\n"},
      {{"search", "RÉSUMÉ SENT"}, 0, "2025-03-01 ZED 02    Résumé sent to GENÉVE ╘\n"},
      {{"search", "Ā"}, 0, "2026-12-22 SOC 01 FG Rates"},
      {{"search", "╘"}, 0, "2025-03-01 ZED 02"},
      {{"search", "garcon"}, 1, ""},
      {{"search", "garcon", "--names"}, 0, "2026-12-22 SOC 01 FG Rates agreed"},
      {{"search", "ZED AG", "--names", "--from", "2025-02-15"}, 0, "2025-03-01 ZED 02"},
      {{"search", "socie", "--names", "--agency", "ZED"}, 1, ""},
      {{"search", "message", "--agency", "ZED"}, 0, "2025-01-05 ZED 02"},
      {{"search", "n", "--from", "2026-01-01"}, 0, "2026-12-22 SOC"},
      {{"search", "phoned", "--to", "4/1/25"}, 1, ""},
      {{"search", "phoned", "--current"}, 1, ""},
      {{"search", "invoice", "--current", "--format", "csv"}, 0, "AGENCYCODE,LOCATIONCODE,"},
      {{"search", "left", "--format", "jsonl"}, 0, "{\"AGENCYCODE\":\"ZED\""},
      {{"search", "€"}, 1, ""},
      {{"search", "café", "--from", "someday"}, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + (c.args.size() > 2 ? c.args[2] : ""));
    r = run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out.substr(0, c.first.size()), c.first);
    if (c.status == 1) {
      EXPECT_EQ(r.err, "tarven search: no contacts match\n");
    }
  }
}

// A damaged record met on the way ends the search with the store's report,
// whichever way the file is read, and lists nothing.
TEST_F(Verbs, SearchThatMeetsADamagedRecordListsNothingAndSaysWhere) {
  sample();
  plant(path("CONTACT.DAT"), "UPDATE records SET memo = X'20' WHERE recno = 2");
  Result r = run({"search", "e"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("ERROR IN NEXT: 60 INVALID MEMO FILE"), std::string::npos) << r.err;
}

TEST_F(Verbs, StaleListsNeglectedBranchesByAgencyMostNeglectedFirst) {
  sample();
  open_files();
  seed::branch({.agency = "ZED", .location = "01", .address1 = "Never visited"});
  close();
  // The SOC branch's contact is within the last N days, ZED's are not.
  const int days = today() - dates::day_number(2026, 12, 22) + 1;
  Result r = run({"stale", "--days", std::to_string(days)});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string header =
      "AGY  BR  LAST CONTACT  DAYS  AGENCY NAME                          LOCATION\n";
  char zed02[16];
  std::snprintf(zed02, sizeof zed02, "%6d", today() - dates::day_number(2025, 1, 5));
  EXPECT_EQ(r.out, header +
                       "ZED  01  never            -  Zed Agency                           Zürich\n"
                       "ZED  02  2025-01-05  " +
                       zed02 + "  Zed Agency                           Leeds\n");
  r = run({"stale", "--days", std::to_string(days - 1)});
  EXPECT_EQ(r.out.substr(header.size(), 12), "SOC  01  202");
  EXPECT_EQ(run({"stale", "--days", "0", "--agency", "soc"}).out.substr(header.size(), 8),
            "SOC  01 ");
  // More days than the calendar has before today: every branch, the one
  // never contacted too.
  r = run({"stale", "--days", "100000", "--agency", "ZED"});
  EXPECT_EQ(r.out.substr(header.size(), 20), "ZED  01  never      ") << r.out;
  // None stale: nothing on standard output, exit 1 as search.
  for (const char* agency : {"SOC", "NON", "TOOLONG"}) {
    r = run({"stale", "--days", std::to_string(days), "--agency", agency});
    EXPECT_EQ(r.status, 1) << agency;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "tarven stale: no branch without a contact in the last " +
                         std::to_string(days) + " days\n");
  }
  EXPECT_NE(run({"stale", "--help"}).out.find("--days N"), std::string::npos);
  for (const char* bad : {"-3", "x", "1e3", "99999999999999999999"}) {
    r = run({"stale", "--days", bad});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "tarven stale: --days takes a number of days, 0 or more\n") << bad;
  }
}

TEST_F(Verbs, BackupThenRestoreBringsTheRegisterBack) {
  sample();
  write(path("TARVEN.HLP"), "help text\n");
  const std::string backups = scratch() + "/backups";
  Result r = run({"backup", backups});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string first = r.out.substr(0, r.out.size() - 1);
  EXPECT_EQ(fs::path(first).parent_path(), fs::path(backups));
  for (const char* f :
       {"AGENCY.DAT", "BRANCH.DAT", "STAFF.DAT", "CONTACT.DAT", "LOCATION.DAT", "TARVEN.HLP"})
    EXPECT_TRUE(fs::exists(first + "/" + f)) << f;
  // A second one a second later; --keep 1 leaves it alone.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  r = run({"backup", backups, "--keep", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string second = r.out.substr(0, r.out.size() - 1);
  EXPECT_FALSE(fs::exists(first));
  EXPECT_TRUE(fs::exists(second));

  const std::string agencies = run({"export", "agency"}).out;
  write(path("a.csv"), "AGENCYCODE,AGENCYNAME\nNEW,Added after the backup\n");
  ASSERT_EQ(run({"import", "agency", path("a.csv")}).status, 0);
  write(path("TARVEN.HLP"), "changed\n");

  // Refused while another program holds the files: nothing replaced.
  open_files();
  r = run({"restore", second});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("ACCESS DENIED"), std::string::npos) << r.err;
  close();
  EXPECT_NE(run({"export", "agency"}).out, agencies);

  r = run({"restore", second});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(run({"export", "agency"}).out, agencies);
  EXPECT_EQ(read(path("TARVEN.HLP")), "help text\n");
  EXPECT_EQ(run({"check"}).status, 0);

  // A damaged backup is refused before anything is replaced.
  damage(second + "/STAFF.DAT", 0, 100);
  ASSERT_EQ(run({"import", "agency", path("a.csv")}).status, 0);
  const std::string now = run({"export", "agency"}).out;
  r = run({"restore", second});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("STAFF.DAT"), std::string::npos) << r.err;
  EXPECT_EQ(run({"export", "agency"}).out, now);
}

TEST_F(Verbs, BackupNeverRemovesTheFolderJustMadeAndTwoInOneSecondBothSucceed) {
  sample();
  const std::string backups = scratch() + "/backups";
  // A folder from a clock set wrong sorts after every new one.
  fs::create_directories(backups + "/TARVEN-20991231-000000");
  Result r = run({"backup", backups, "--keep", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string first = r.out.substr(0, r.out.size() - 1);
  EXPECT_TRUE(fs::exists(first + "/AGENCY.DAT"));
  EXPECT_FALSE(fs::exists(backups + "/TARVEN-20991231-000000"));
  fs::create_directories(backups + "/TARVEN-20991231-000000");
  r = run({"backup", backups, "--keep", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string second = r.out.substr(0, r.out.size() - 1);
  EXPECT_NE(second, first);
  EXPECT_TRUE(fs::exists(second + "/AGENCY.DAT"));
  EXPECT_TRUE(fs::exists(backups + "/TARVEN-20991231-000000"));
  EXPECT_FALSE(fs::exists(first));
}

// A path a verb reads or writes for the user that reaches a data file or a
// journal of one, however spelt or linked, is refused and nothing touched.
TEST_F(Verbs, PathsThatReachADataFileAreRefused) {
  sample();
  const std::string out = make_dir("out"), in = make_dir("in");
  fs::create_symlink(path("AGENCY.DAT"), out + "/agency.csv");
  fs::create_symlink(path("STAFF.DAT"), in + "/staff.csv");
  fs::create_symlink(path("CONTACT.DAT"), scratch() + "/contact.csv");
  fs::create_hard_link(path("BRANCH.DAT"), scratch() + "/branch.csv");
  const std::string spelt = dir() + "/../" + fs::path(dir()).filename().string();
  const std::string pdf_in = scratch() + "/report.prn";
  write(pdf_in, "report\n");
  struct Case {
    std::vector<std::string> args;
    std::string named;  // the path the refusal names
    std::string file;   // the data file it reaches
  };
  const Case cases[] = {
      {{"export", "agency", "-o", path("AGENCY.DAT")}, path("AGENCY.DAT"), "AGENCY.DAT"},
      {{"export", "staff", "-o", spelt + "/CONTACT.DAT-journal"},
       spelt + "/CONTACT.DAT-journal",
       "CONTACT.DAT-journal"},
      {{"export", "contact", "-o", scratch() + "/contact.csv"},
       scratch() + "/contact.csv",
       "CONTACT.DAT"},
      {{"export", "branch", "-o", scratch() + "/branch.csv"},
       scratch() + "/branch.csv",
       "BRANCH.DAT"},
      {{"export", "--all", "-o", out}, out + "/agency.csv", "AGENCY.DAT"},
      {{"export", "--all", "-o", dir(), "--format", "jsonl"}, "", ""},
      {{"import", "contact", scratch() + "/contact.csv"},
       scratch() + "/contact.csv",
       "CONTACT.DAT"},
      {{"import", "branch", scratch() + "/branch.csv", "--dry-run"},
       scratch() + "/branch.csv",
       "BRANCH.DAT"},
      {{"import", "--all", in}, in + "/staff.csv", "STAFF.DAT"},
      {{"pdf", path("LOCATION.DAT"), "-o", scratch() + "/x.pdf"},
       path("LOCATION.DAT"),
       "LOCATION.DAT"},
      {{"pdf", pdf_in, "-o", spelt + "/AGENCY.DAT"}, spelt + "/AGENCY.DAT", "AGENCY.DAT"},
      {{"restore", dir()}, dir() + "/AGENCY.DAT", "AGENCY.DAT"},
  };
  const char* files[] = {"AGENCY.DAT", "BRANCH.DAT", "STAFF.DAT", "CONTACT.DAT", "LOCATION.DAT"};
  std::vector<std::string> before;
  for (const char* f : files) before.push_back(read(path(f)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    Result r = run(c.args);
    if (c.file.empty()) {  // the data directory itself takes an export's own names
      EXPECT_EQ(r.status, 0) << r.err;
      continue;
    }
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_NE(r.err.find(c.named + ": is the data file " + c.file + ": refused"), std::string::npos)
        << r.err;
    for (std::size_t i = 0; i < std::size(files); ++i)
      EXPECT_TRUE(read(path(files[i])) == before[i]) << files[i];
  }
  EXPECT_TRUE(fs::is_symlink(out + "/agency.csv"));
  EXPECT_FALSE(fs::exists(out + "/branch.csv"));
  EXPECT_FALSE(fs::exists(scratch() + "/x.pdf"));
  EXPECT_EQ(run({"check"}).status, 0);
}

TEST_F(Verbs, ExitStatusesOfUsageErrorsAndUnusableFiles) {
  sample();
  const std::string empty = make_dir("empty");
  struct Case {
    std::string dir;
    std::vector<std::string> args;
    int status;
    std::string said;  // on stderr (or stdout for status 0)
  };
  const Case cases[] = {
      {dir(), {"bogus"}, 2, "unknown command: bogus"},
      {dir(), {"export"}, 2, "FILE is required"},
      {dir(), {"export", "agencies"}, 2, "no data file named agencies"},
      {dir(), {"export", "agency", "--format", "xml"}, 2, "xml"},
      {dir(), {"import", "agency"}, 2, "FILE and PATH are required"},
      {dir(), {"import", "agency", path("x.txt")}, 2, "give --format"},
      {dir(), {"import", "agency", path("missing.csv")}, 2, "No such file or directory"},
      {dir(), {"search"}, 2, "TEXT is required"},
      {dir(), {"stale"}, 2, "--days is required"},
      {dir(), {"backup"}, 2, "DIR is required"},
      {dir(),
       {"backup", scratch() + "/media/usb/tarven"},
       2,
       "tarven backup: " + scratch() + "/media/usb/tarven: its parent directory " + scratch() +
           "/media/usb is missing (a medium not mounted?); nothing backed up\n"},
      {dir(), {"export", "--version"}, 0, "Harrowdale (tarven) "},
      {dir(), {"pdf", "--version"}, 0, "Harrowdale (tarven) "},
      {dir(), {"search", "x", "--bogus"}, 2, "tarven search: unexpected argument: --bogus\n"},
      {dir(),
       {"backup", scratch(), "--keep", "x"},
       2,
       "tarven backup: --keep: takes a number of folders, 1 or more\n"},
      {dir(),
       {"pdf", scratch(), "-o", path("x.pdf")},
       1,
       "cannot read " + scratch() + ": Is a directory"},
      {dir(), {"import", "location", scratch(), "--format", "csv"}, 2, "Is a directory"},
      {scratch() + "/nowhere", {"export", "agency"}, 2, "no such data directory"},
      {scratch() + "/nowhere", {"check"}, 2, "PATH NOT FOUND"},
      {empty, {"export", "agency"}, 2, "AGENCY.DAT: FILE NOT FOUND"},
      {empty, {"search", "x"}, 2, "CONTACT.DAT: FILE NOT FOUND"},
      {empty, {"check"}, 1, "FILE NOT FOUND"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    Result r = run_in(c.dir, c.args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE((c.status == 0 ? r.out : r.out + r.err).find(c.said), std::string::npos)
        << r.out << r.err;
  }
  // A verb that only reads creates no file.
  EXPECT_TRUE(fs::is_empty(empty));
  EXPECT_FALSE(fs::exists(scratch() + "/media"));
  // The files in use by another program (as the screens hold them): a
  // command that only reads reads them as they are, one that writes is
  // refused.
  const std::string agencies = run({"export", "agency"}).out;
  write(path("agencies.csv"), agencies);
  open_files();
  Result r = run({"export", "agency"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, agencies);
  r = run({"import", "agency", path("agencies.csv")});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "tarven import: AGENCY.DAT: ACCESS DENIED (held by another copy of the program)\n");
  close();
  // A read-only file is told apart from one in use: it is read, not written.
  fs::permissions(path("AGENCY.DAT"), fs::perms::owner_read | fs::perms::group_read);
  r = run({"export", "agency"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, agencies);
  EXPECT_EQ(run({"check"}).status, 0);
  write(path("new.csv"), "AGENCYCODE,AGENCYNAME\nNEW,New agency\n");
  r = run({"import", "agency", path("new.csv")});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(
      r.err.find("AGENCY.DAT: ACCESS DENIED (permission denied (read-only directory or file))"),
      std::string::npos)
      << r.err;
  fs::permissions(path("AGENCY.DAT"), fs::perms::owner_write, fs::perm_options::add);
  // The verbs are listed by tarven --help.
  r = run({"--help"});
  for (const char* v : {"export", "import", "check", "backup", "restore", "search", "stale"})
    EXPECT_NE(r.out.find(std::string("\n  ") + v), std::string::npos) << v;
  EXPECT_EQ(r.out.find(" \n"), std::string::npos) << r.out;
}

// A register on a read-only file system (a backup medium, a share mounted
// read-only): every verb that only reads works on it as on the original,
// and a verb that writes is refused with the reason.
TEST_F(Verbs, ARegisterThatCannotBeWrittenIsStillRead) {
  sample();
  const std::string ro = mounted_copy("ro", "1m");
  if (ro.empty()) GTEST_SKIP() << "no tmpfs mount here";
  ASSERT_EQ(::mount(nullptr, ro.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
  const std::vector<std::vector<std::string>> reads = {
      {"export", "contact", "--format", "jsonl"},
      {"check"},
      {"search", "e"},
      {"stale", "--days", "1"},
  };
  for (const auto& args : reads) {
    SCOPED_TRACE(args[0]);
    Result want = run(args), got = run_in(ro, args);
    EXPECT_EQ(got.status, want.status) << got.err;
    EXPECT_EQ(got.out, want.out);
  }
  const std::string out = make_dir("out");
  EXPECT_EQ(run_in(ro, {"export", "--all", "-o", out + "/all"}).status, 0);
  Result r = run_in(ro, {"backup", out + "/backups"});
  EXPECT_EQ(r.status, 0) << r.err;
  write(path("new.csv"), "AGENCYCODE,AGENCYNAME\nNEW,New agency\n");
  r = run_in(ro, {"import", "agency", path("new.csv")});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("AGENCY.DAT: ACCESS DENIED (read-only file system)"), std::string::npos)
      << r.err;
  EXPECT_EQ(run_in(ro, {"import", "agency", path("new.csv"), "--dry-run"}).status, 0);
  ::umount2(ro.c_str(), MNT_DETACH);
}

TEST_F(Verbs, OutputThatCannotBeWrittenIsACommandThatCouldNotRun) {
  sample();
  // /dev/full is opened for writing, as a shell's redirection does.
  for (const char* verb :
       {"check", "export agency", "search café", "stale --days 0", "check --help"}) {
    const std::string command = std::string(TARVEN_PATH) + " --data-dir " + dir() + " " + verb +
                                " >/dev/full 2>" + path("err");
    int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << verb << ": " << status;
    EXPECT_NE(read(path("err")).find("standard output: "), std::string::npos) << verb;
  }
}

#if defined(__x86_64__)  // the tracing reads x86-64 registers
// Runs the program traced until it first writes to a file whose name holds
// `hidden`, sends it `sig` there and lets it go on: its wait status, or -1
// when it never wrote to such a file.
int signalled_at_first_write(const std::vector<std::string>& args, const std::string& hidden,
                             int sig) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, SIG_DFL);
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);  // stopped at the exec
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  bool entry = true, sent = false;
  int pass = 0;  // a signal of its own to hand on
  while (!sent) {
    ::ptrace(PTRACE_SYSCALL, pid, nullptr, pass);
    pass = 0;
    if (::waitpid(pid, &status, 0) != pid || WIFEXITED(status) || WIFSIGNALED(status)) return -1;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      pass = WSTOPSIG(status);
      continue;
    }
    // Syscall stops come in pairs: entry, then exit.
    if ((entry = !entry)) continue;
    user_regs_struct regs{};
    ::ptrace(PTRACE_GETREGS, pid, nullptr, &regs);
    if (regs.orig_rax != SYS_write) continue;
    std::error_code ec;
    const std::string target =
        fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(regs.rdi), ec);
    if (target.find(hidden) == std::string::npos) continue;
    ::kill(pid, sig);
    sent = true;
  }
  ::ptrace(PTRACE_DETACH, pid, nullptr, 0);
  ::waitpid(pid, &status, 0);
  return status;
}

TEST_F(Verbs, ExportStoppedBySignalLeavesTheOutputAsItWasAndNoHiddenFile) {
  sample();
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    write(path("out.csv"), "before\n");
    int status = signalled_at_first_write(
        {TARVEN_PATH, "--data-dir", dir(), "export", "contact", "-o", path("out.csv")},
        ".tarven-export.", sig);
    ASSERT_NE(status, -1) << "no write to a hidden file";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_EQ(read(path("out.csv")), "before\n");
    for (const auto& e : fs::directory_iterator(dir()))
      EXPECT_EQ(e.path().filename().string().find(".tarven-export."), std::string::npos)
          << e.path();
  }
}
#endif

// A file that fails after others were staged: none is replaced, and the
// message names it.
TEST_F(Verbs, RestoreThatFailsPartWayReplacesNothing) {
  sample();
  const std::string backups = scratch() + "/backups";
  Result r = run({"backup", backups});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string backup = r.out.substr(0, r.out.size() - 1);
  write(path("a.csv"), "AGENCYCODE,AGENCYNAME\nNEW,Added after the backup\n");
  ASSERT_EQ(run({"import", "agency", path("a.csv")}).status, 0);
  const std::string agencies = run({"export", "agency"}).out;
  // CONTACT.DAT, after AGENCY, BRANCH and STAFF, cannot be replaced.
  fs::rename(path("CONTACT.DAT"), path("CONTACT.KEEP"));
  fs::create_directory(path("CONTACT.DAT"));
  write(path("CONTACT.DAT") + "/x", "x");
  r = run({"restore", backup});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "tarven restore: CONTACT.DAT: ACCESS DENIED: nothing restored\n");
  fs::remove_all(path("CONTACT.DAT"));
  fs::rename(path("CONTACT.KEEP"), path("CONTACT.DAT"));
  EXPECT_EQ(run({"export", "agency"}).out, agencies);
  for (const auto& e : fs::directory_iterator(dir()))
    EXPECT_EQ(e.path().filename().string().find(".new."), std::string::npos) << e.path();
}

}  // namespace
}  // namespace cli_test
