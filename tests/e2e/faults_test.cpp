// The whole program in tmux against what the world does to it: damaged and
// foreign data files, a second copy, a full disk, damage met while running,
// signals and a printer that is not there. Each case checks what the
// operator sees and what is left on disk. The terminal's own cases are in
// terminal_test.cpp.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tests/e2e/program.h"

namespace {

namespace fs = std::filesystem;

const char* const kDataFiles[] = {"AGENCY.DAT", "BRANCH.DAT", "STAFF.DAT", "CONTACT.DAT",
                                  "LOCATION.DAT"};

using e2e::alternate_screen_off;
using e2e::DataDir;
using e2e::many_agencies;
using e2e::open_agencies;
using e2e::open_agency_form;
using e2e::slurp;
using e2e::spit;
using e2e::sql;

// With no agency on file the table opens its add form at once; Ctrl-X
// leaves it, Esc on the menu ends the program normally.
void empty_agencies_and_out(e2e::Tmux& t) {
  open_agencies(t);
  EXPECT_TRUE(t.wait_for("Record will be Added")) << t.dump();
  t.keys({"C-x"});
  ASSERT_TRUE(t.wait_for("Harrowdale : Main Menu"));
  t.keys({"Escape"});
  ASSERT_TRUE(t.wait_exit());
  EXPECT_EQ(t.exit_status(), 0);
}

// Files that are not this program's data files stop the start-up with the
// file's name and the reason, are never touched, and nothing after them is
// made. Esc ends the program; Enter only shows the message again.
TEST(StartUp, RefusedFilesStopAndAreLeftAsTheyWere) {
  DataDir made("made");
  SKIP_UNLESS_THE_FILES_ARE_IN(made);
  made.make_files();
  if (HasFatalFailure()) return;
  const std::string genuine = slurp(made.path("AGENCY.DAT"));
  struct Case {
    const char* name;
    std::function<void(const std::string& file)> make;
    const char* message;
  };
  const Case cases[] = {
      {"zero length", [](const std::string& f) { spit(f, ""); },
       "'AGENCY: DATA FILE DOES NOT MATCH PROGRAM'"},
      {"random bytes",
       [](const std::string& f) {
         std::string junk(20000, '\0');
         for (std::size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<char>(i * 7919 % 251);
         spit(f, junk);
       },
       "'AGENCY: DATA FILE DOES NOT MATCH PROGRAM'"},
      {"a text file", [](const std::string& f) { spit(f, "AGENCY,NAME\r\nAB,Some agency\r\n"); },
       "'AGENCY: DATA FILE DOES NOT MATCH PROGRAM'"},
      {"another program's database",
       [](const std::string& f) { sql(f, "CREATE TABLE t(x); INSERT INTO t VALUES (1);"); },
       "'AGENCY: DATA FILE DOES NOT MATCH PROGRAM'"},
      {"truncated", [&](const std::string& f) { spit(f, genuine.substr(0, 5000)); },
       "'AGENCY: DATA FILE DOES NOT MATCH PROGRAM'"},
      {"a directory", [](const std::string& f) { fs::create_directory(f); },
       "'AGENCY: DATA FILE DOES NOT MATCH PROGRAM'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataDir s("refused");
    s.add_help();
    const std::string file = s.path("AGENCY.DAT");
    c.make(file);
    const std::string before = slurp(file);
    e2e::Tmux t(e2e::program("--data-dir " + s.dir()));
    ASSERT_EQ(t.error(), "");
    ASSERT_TRUE(t.wait_for(c.message)) << t.dump();
    EXPECT_TRUE(t.wait_for("OPENING FILE: AGENCY"));
    t.keys({"Enter"});
    ASSERT_TRUE(t.wait_for(c.message)) << t.dump();
    EXPECT_TRUE(t.running());
    t.keys({"Escape"});
    ASSERT_TRUE(t.wait_exit());
    EXPECT_TRUE(alternate_screen_off(t));
    EXPECT_EQ(slurp(file), before);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(s.dir())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"AGENCY.DAT", "TARVEN.HLP"}));
  }
}

// Where the data directory is not there, or is a file, or another copy of
// the program has it, or it is on a read-only mount. The stop box names the
// file and the fault; what is said on standard error once the terminal is
// back names the place tried and why.
TEST(StartUp, DirectoryFaultsAndASecondCopy) {
  DataDir s("dirs");
  SKIP_UNLESS_THE_FILES_ARE_IN(s);
  s.add_help();
  const std::string report = s.path("stderr");
  auto said = [&] {
    std::string text = slurp(report);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  };
  {
    e2e::Tmux t(e2e::program("--data-dir " + s.path("missing") + " 2>" + report));
    ASSERT_TRUE(t.wait_for("'AGENCY: PATH NOT FOUND'")) << t.dump();
    t.keys({"Escape"});
    ASSERT_TRUE(t.wait_exit());
    EXPECT_FALSE(fs::exists(s.path("missing")));
    EXPECT_EQ(said(), "AGENCY: PATH NOT FOUND: " + s.path("missing") +
                          " (no such directory)\nto start a new register there: mkdir -p " +
                          s.path("missing") +
                          "\nor name another: tarven --data-dir DIR (or TARVEN_DIR, or data-dir "
                          "in ~/.config/tarven/tarven.conf)");
  }
  {
    e2e::Tmux t(e2e::program("--data-dir " + s.path("TARVEN.HLP") + " 2>" + report));
    ASSERT_TRUE(t.wait_for("'AGENCY: PATH NOT FOUND'")) << t.dump();
    t.keys({"Escape"});
    ASSERT_TRUE(t.wait_exit());
    EXPECT_EQ(said(), "AGENCY: PATH NOT FOUND: " + s.path("TARVEN.HLP") + " (not a directory)");
  }
  {
    e2e::Tmux first(e2e::program("--data-dir " + s.dir()));
    ASSERT_TRUE(first.wait_for("Harrowdale : Main Menu")) << first.dump();
    e2e::Tmux second(e2e::program("--data-dir " + s.dir() + " 2>" + report));
    ASSERT_TRUE(second.wait_for("'AGENCY: ACCESS DENIED'")) << second.dump();
    second.keys({"Escape"});
    ASSERT_TRUE(second.wait_exit());
    EXPECT_EQ(said(), "AGENCY: ACCESS DENIED: " + s.path("AGENCY.DAT") +
                          " is held by another copy of the program");
    // The first copy is unharmed and ends normally.
    empty_agencies_and_out(first);
  }
  DataDir ro("readonly");
  if (!ro.mount_tmpfs("size=1m")) GTEST_SKIP() << "no tmpfs mount here";
  ro.add_help();
  ro.make_files();
  if (HasFatalFailure()) return;
  std::vector<std::string> before;
  for (const char* f : kDataFiles) before.push_back(slurp(ro.path(f)));
  ASSERT_TRUE(ro.remount_read_only());
  e2e::Tmux t(e2e::program("--data-dir " + ro.dir() + " 2>" + report));
  ASSERT_TRUE(t.wait_for("'AGENCY: ACCESS DENIED'")) << t.dump();
  t.keys({"Escape"});
  ASSERT_TRUE(t.wait_exit());
  for (std::size_t i = 0; i < before.size(); ++i)
    EXPECT_EQ(slurp(ro.path(kDataFiles[i])), before[i]) << kDataFiles[i];
  EXPECT_EQ(said(), "AGENCY: ACCESS DENIED: " + ro.path("AGENCY.DAT") + ": read-only file system");
}

// A page of the file overwritten under the running program: the next read
// that meets it ends the program through the fatal path, terminal restored,
// the operation named.
TEST(Running, DamageMetByAReadEndsThroughTheFatalPath) {
  DataDir s("damage");
  SKIP_UNLESS_THE_FILES_ARE_IN(s);
  s.add_help();
  s.make_files();
  if (HasFatalFailure()) return;
  many_agencies(s.path("AGENCY.DAT"), 3000);
  // The report on standard error comes after the terminal is given back.
  const std::string report = s.path("stderr");
  e2e::Tmux t(e2e::program("--data-dir " + s.dir() + " 2>" + report));
  ASSERT_TRUE(t.wait_for("Harrowdale : Main Menu")) << t.dump();
  {
    std::fstream f(s.path("AGENCY.DAT"), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(4096 * 40);
    f << std::string(4096, '\xAA');
  }
  t.keys({"Down", "Down", "Enter"});
  ASSERT_TRUE(t.wait_for("Harrowdale : Table of Agencies")) << t.dump();
  for (int page = 0; page < 300 && t.running(); ++page) t.keys({"NPage"});
  ASSERT_TRUE(t.wait_exit(10000));
  EXPECT_EQ(t.exit_status(), 1);
  EXPECT_TRUE(alternate_screen_off(t));
  const std::string said = slurp(report);
  EXPECT_EQ(said.rfind("ERROR IN ", 0), 0u) << said;
  EXPECT_NE(said.find(": 38 INVALID KEY FILE"), std::string::npos) << said;
}

// B00..B99: three characters, the width of the agency code.
std::string agency_code(int n) { return (n < 10 ? "B0" : "B") + std::to_string(n); }

// No space left while adding: the stop message and then the form's message
// line say so, the record stays on the form, and once there is space again
// Ctrl-Enter writes it. Nothing already written is lost.
TEST(Running, FullDiskKeepsTheFormForARetry) {
  DataDir s("full");
  SKIP_UNLESS_THE_FILES_ARE_IN(s);
  if (!s.mount_tmpfs("size=200k")) GTEST_SKIP() << "no tmpfs mount here";
  s.add_help();
  e2e::Tmux t(e2e::program("--data-dir " + s.dir()));
  ASSERT_EQ(t.error(), "");
  open_agency_form(t);
  if (HasFatalFailure()) return;
  t.type("AAA");
  t.keys({"Enter"});
  t.type("First agency");
  t.keys({"Enter", "Enter"});
  ASSERT_TRUE(t.wait_for("AAA   First agency")) << t.dump();
  // Take what space is left.
  {
    std::ofstream filler(s.path("filler"), std::ios::binary);
    std::string block(4096, 'f');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) &&
           filler.flush()) {
    }
  }
  int added = 0;
  bool full = false;
  for (; added < 100 && !full; ++added) {
    t.keys({"IC"});
    ASSERT_TRUE(t.wait_for("Record will be Added")) << t.dump();
    const std::string code = agency_code(added);
    t.type(code);
    t.keys({"Enter"});
    t.type("Agency with a long name " + code);
    t.keys({"Enter", "Enter"});
    ASSERT_TRUE(t.wait_until([&](const std::vector<std::string>& rows) {
      for (const auto& r : rows)
        if (r.find("'DISK FULL'") != std::string::npos) return full = true;
      return rows[2].find("Harrowdale : Table of Agencies") != std::string::npos;
    })) << t.dump();
  }
  ASSERT_TRUE(full) << "the disk never filled";
  t.keys({"Enter"});
  ASSERT_TRUE(t.wait_until([](const std::vector<std::string>& rows) {
    return rows[8].find("DISK FULL") != std::string::npos &&
           rows[1].find("Harrowdale : Update Agency General Details") != std::string::npos;
  })) << t.dump();
  fs::remove(s.path("filler"));
  t.keys({"C-j"});
  ASSERT_TRUE(t.wait_for(agency_code(added - 1) + "   Agency with a long name")) << t.dump();
  t.keys({"Escape"});
  ASSERT_TRUE(t.wait_for("Harrowdale : Main Menu"));
  t.keys({"Escape"});
  ASSERT_TRUE(t.wait_exit());
  EXPECT_EQ(t.exit_status(), 0);
  // Every agency is on file: the first, those before the fault, the retried one.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(s.path("AGENCY.DAT").c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
            SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM records", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(st, 0), added + 1);
  sqlite3_finalize(st);
  sqlite3_close(db);
}

// From the main menu: the report menu and its first report.
void print_agency_listing(e2e::Tmux& t) {
  ASSERT_TRUE(t.wait_for("Harrowdale : Main Menu")) << t.dump();
  t.keys({"End", "Enter"});
  ASSERT_TRUE(t.wait_for("Harrowdale : Report Request Menu")) << t.dump();
  t.keys({"Enter"});
}

// A printer that cannot be opened and a spooler command that fails raise
// the fault prompt naming the fault; Abort there ends the program through
// its exit path, terminal given back, the fault on standard error.
TEST(Printing, AbortAtTheFaultPromptEndsTheProgramCleanly) {
  struct Case {
    const char* name;
    const char* printer;  // relative to the data directory unless a command
    const char* fault;
  };
  const Case cases[] = {
      {"a destination that cannot be opened", "missing/PRN",
       "Cannot open the printer: No such file or directory"},
      {"a command that fails", "|exit 3", "The printer command failed: exit status 3"},
      {"a command that is not there", "|no-such-spooler-command",
       "The printer command failed: exit status 127"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataDir s("printer");
    s.add_help();
    const std::string dest = c.printer[0] == '|' ? c.printer : s.path(c.printer);
    const std::string report = s.path("stderr");
    e2e::Tmux t(e2e::program("--data-dir " + s.dir() + " --printer '" + dest + "' 2>" + report));
    print_agency_listing(t);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(t.wait_for(c.fault)) << t.dump();
    EXPECT_TRUE(t.wait_for("Abort       Retry       Ignore       Fail")) << t.dump();
    t.type("a");
    ASSERT_TRUE(t.wait_exit());
    EXPECT_EQ(t.exit_status(), 1);
    EXPECT_TRUE(alternate_screen_off(t));
    const std::string said = slurp(report);
    EXPECT_EQ(said.rfind(std::string("Printer fault: ") + c.fault, 0), 0u) << said;
    EXPECT_NE(said.find("ended by Abort"), std::string::npos) << said;
  }
}

// SIGTERM, SIGHUP and SIGINT with a form half filled in, and SIGTERM while
// the printer prompt waits for a FIFO nobody reads: the program ends with
// the signal's status, the terminal is given back, nothing half typed is
// written, and the next start finds the files free and whole.
TEST(Signals, EndTheProgramCleanlyFromAFormAndFromThePrinterPrompt) {
  struct Case {
    const char* name;
    int sig;
    bool printing;
  };
  const Case cases[] = {
      {"SIGTERM in a form", SIGTERM, false},
      {"SIGHUP in a form", SIGHUP, false},
      {"SIGINT in a form", SIGINT, false},
      {"SIGTERM while printing to a FIFO without a reader", SIGTERM, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataDir s("signals");
    s.add_help();
    std::string fifo = s.path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    {
      e2e::Tmux t(e2e::program("--data-dir " + s.dir() + " --printer " + fifo));
      ASSERT_TRUE(t.wait_for("Harrowdale : Main Menu")) << t.dump();
      if (c.printing) {
        print_agency_listing(t);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(t.wait_for("Cannot open the printer")) << t.dump();
      } else {
        open_agency_form(t);
        if (HasFatalFailure()) return;
        t.type("SIG");
        t.keys({"Enter"});
        t.type("Half typed");
        ASSERT_TRUE(t.wait_for("Half typed")) << t.dump();
      }
      ASSERT_GT(t.pid(), 0);
      ASSERT_EQ(::kill(t.pid(), c.sig), 0);
      ASSERT_TRUE(t.wait_exit());
      EXPECT_EQ(t.exit_status(), 128 + c.sig);
      EXPECT_TRUE(alternate_screen_off(t));
    }
    // The files, where the program keeps them, are whole (a server's
    // tables are the server's to keep).
    for (const char* f : kDataFiles) {
      if (!s.holds_the_files()) break;
      EXPECT_TRUE(fs::exists(s.path(f))) << f;
      // A journal kept between changes has a zeroed header; a live one does not.
      std::string journal = slurp(s.path(std::string(f) + "-journal")).substr(0, 28);
      EXPECT_EQ(journal.find_first_not_of('\0'), std::string::npos) << f;
    }
    e2e::Tmux again(e2e::program("--data-dir " + s.dir()));
    empty_agencies_and_out(again);
  }
}

}  // namespace
