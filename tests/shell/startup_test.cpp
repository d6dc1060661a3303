/*
 * Runs G_OPENFILES() on directories prepared in various states and checks what it creates, what it
 * shows and how it stops. A Session supplies the directory and a scripted terminal; keys are
 * queued before the call, because a stop box reads them while the call is running. A stop does not
 * return but arrives as ProgramEnded, which the tests catch. Where a passing frame or the moment
 * of shutdown matters, a subclass of term::Scripted is attached in place of the session's
 * terminal. Damage is done through SQLite or the file system directly, outside the store.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "data/globals.h"
#include "data/procedures.h"
#include "runtime/fatal.h"
#include "runtime/screen/screen.h"
#include "runtime/store/store.h"
#include "runtime/term/scripted.h"
#include "tests/support/harness.h"

namespace {

namespace fs = std::filesystem;
using harness::ProgramEnded;
using harness::Session;

bool exists(const Session& s, const char* name) { return fs::exists(s.dir() + "/" + name); }

// Opening creates the file when there is none, which is how a test plants a database of its own. A
// failed ASSERT leaves only this helper, not the test that called it.
void exec(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* err = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
  sqlite3_free(err);
  sqlite3_close(db);
}

// Drops every index of a closed data file: its key is then missing.
void drop_indexes(const std::string& path) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  // Indexes that SQLite makes itself for UNIQUE or PRIMARY KEY have no SQL text and cannot be
  // dropped, so they are left out.
  sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type='index' AND sql IS NOT NULL",
                     -1, &st, nullptr);
  // The names are collected and the statement finalized before anything is dropped, since SQLite
  // refuses to drop an index while a statement is still reading.
  std::vector<std::string> names;
  while (sqlite3_step(st) == SQLITE_ROW)
    names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  // With nothing to drop, no key would be missing and the test of the rebuild would prove nothing.
  ASSERT_FALSE(names.empty());
  for (const auto& n : names)
    sqlite3_exec(db, ("DROP INDEX \"" + n + "\"").c_str(), nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

// Keeps row 25 of every frame shown, with the hue of its first cell of text.
struct Row25 : term::Scripted {
  // One entry for each frame whose row 25 has text, in the order shown; a blank row adds none. A
  // message presented twice would appear twice.
  std::vector<std::pair<std::string, int>> shown;
  void present(const term::Frame& f) override {
    std::string r;
    // Stays -1 until the first cell that is not a space, so the hue is that of the text and not of
    // the blanks before it.
    int hue = -1;
    for (const auto& cell : f.cells[24]) {
      r += static_cast<char>(cell.ch);
      if (hue < 0 && cell.ch != ' ') hue = cell.hue;
    }
    while (!r.empty() && r.back() == ' ') r.pop_back();
    std::size_t lead = r.find_first_not_of(' ');
    if (lead != std::string::npos) shown.emplace_back(r.substr(lead), hue);
    // The base class still gets the frame, so the scripted terminal goes on working as usual.
    Scripted::present(f);
  }
};

TEST(Startup, FirstRunCreatesTheFiveFilesAndLeavesABlankScreen) {
  Session s(dates::day_number(2026, 12, 22), /*open_files=*/false);
  Row25 watch;
  screen::attach(&watch);
  G_OPENFILES();
  // The comparison is exact: one frame for each file, in this order, in hue 0x07, and no other
  // text on row 25.
  std::vector<std::pair<std::string, int>> want;
  for (const char* n : {"AGENCY", "BRANCH", "STAFF", "CONTACT", "LOCATION"})
    want.emplace_back(std::string("OPENING FILE: ") + n, 0x07);
  EXPECT_EQ(watch.shown, want);
  for (const char* f : {"AGENCY.DAT", "BRANCH.DAT", "STAFF.DAT", "CONTACT.DAT", "LOCATION.DAT"})
    EXPECT_TRUE(exists(s, f)) << f;
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(s.row(r), std::string(80, ' ')) << "row " << r;
  EXPECT_EQ(s.term().beeps(), 0);
}

TEST(Startup, ForeignStaffFileStopsBeforeContactAndLocation) {
  Session s(dates::day_number(2026, 12, 22), false);
  // A sound SQLite database with a table the program does not know, so the refusal is about its
  // layout and not about damage.
  exec(s.dir() + "/STAFF.DAT", "CREATE TABLE t(x); INSERT INTO t VALUES (1);");
  // The size is compared at the end to show that the refused file was not rebuilt or added to.
  auto before = fs::file_size(s.dir() + "/STAFF.DAT");
  s.term().push({keys::kEnter, keys::kEsc});
  try {
    G_OPENFILES();
    FAIL() << "the program should have ended";
  } catch (const ProgramEnded&) {
  }
  // Enter showed the message again; Esc ended the program.
  EXPECT_EQ(s.term().pending(), 0u);
  EXPECT_FALSE(s.term().ran_out());
  bool shown = false;
  for (int r = 1; r <= 25; ++r)
    shown |= s.term().row(r).find("'STAFF: DATA FILE DOES NOT MATCH PROGRAM'") != std::string::npos;
  EXPECT_TRUE(shown);
  // The message is 19 characters long, and 31 + 19 + 30 fills the 80 columns. It stays on the
  // screen because the program stopped while opening this file.
  EXPECT_EQ(s.term().row(25), std::string(31, ' ') + "OPENING FILE: STAFF" + std::string(30, ' '));
  EXPECT_TRUE(exists(s, "AGENCY.DAT"));
  EXPECT_TRUE(exists(s, "BRANCH.DAT"));
  EXPECT_FALSE(exists(s, "CONTACT.DAT"));
  EXPECT_FALSE(exists(s, "LOCATION.DAT"));
  EXPECT_EQ(fs::file_size(s.dir() + "/STAFF.DAT"), before);
}

// Notes, when the terminal is restored, whether the data files are open.
struct RestoreWatch : term::Scripted {
  int restores = 0;
  bool files_open = false;
  void shutdown() override {
    ++restores;
    store::set(AGENCY);
    // Only kFileNotOpen means closed. Any other answer, such as the end of an empty file, counts
    // as open.
    files_open = store::next(AGENCY) != store::kFileNotOpen;
  }
};

// The files open after the terminal is attached, yet at a stop the terminal
// is restored first and the files are closed after.
TEST(Startup, AStopRestoresTheTerminalBeforeClosingTheFiles) {
  Session s(dates::day_number(2026, 12, 22), false);
  RestoreWatch watch;
  screen::attach(&watch);
  G_OPENFILES();
  EXPECT_THROW(rt::end_program(1, "stopped"), ProgramEnded);
  EXPECT_EQ(watch.restores, 1);
  EXPECT_TRUE(watch.files_open);
  // The same probe as in shutdown(), now after end_program() has thrown, finds the file closed.
  // The two answers together prove the order.
  store::set(AGENCY);
  EXPECT_EQ(store::next(AGENCY), store::kFileNotOpen);
}

TEST(Startup, MissingDirectoryIsPathNotFoundAndNeverMade) {
  Session s(dates::day_number(2026, 12, 22), false);
  std::string missing = s.dir() + "/TARVEN";
  store::set_directory(missing);
  s.term().push(keys::kEsc);
  EXPECT_THROW(G_OPENFILES(), ProgramEnded);
  bool shown = false;
  for (int r = 1; r <= 25; ++r)
    shown |= s.term().row(r).find("'AGENCY: PATH NOT FOUND'") != std::string::npos;
  EXPECT_TRUE(shown);
  EXPECT_FALSE(fs::exists(missing));
}

// The stop box keeps its words; what is said on the way out names the place
// tried and why it failed, so that a read-only file and a second copy of the
// program are told apart.
TEST(Startup, ARefusalSaysWhatWasTriedAndWhyOnTheWayOut) {
  // In said, "@" stands for the session's directory, which is not known until the case runs.
  struct Case {
    const char* name;
    std::function<void(const std::string& dir)> make;  // dir: the session's
    std::string dir;                                   // under the session's
    const char* shown;
    std::string said;  // after the data directory
  };
  // Set by the case that holds a lock and captured there by reference, because the lock has to
  // outlast make() and last through G_OPENFILES().
  sqlite3* holder = nullptr;
  const Case cases[] = {
      {"a missing directory", [](const std::string&) {}, "/TARVEN", "'AGENCY: PATH NOT FOUND'",
       "AGENCY: PATH NOT FOUND: @/TARVEN (no such directory)\n"
       "to start a new register there: mkdir -p @/TARVEN\n"
       "or name another: tarven --data-dir DIR (or TARVEN_DIR, or data-dir in "
       "~/.config/tarven/tarven.conf)"},
      {"a file for a directory",
       [](const std::string& d) { std::ofstream(d + "/TARVEN.HLP") << "help"; }, "/TARVEN.HLP",
       "'AGENCY: PATH NOT FOUND'", "AGENCY: PATH NOT FOUND: @/TARVEN.HLP (not a directory)"},
      {"a read-only file",
       [](const std::string& d) {
         // Opening goes in order, so AGENCY still opens and BRANCH is the first to be refused.
         fs::permissions(d + "/BRANCH.DAT", fs::perms::owner_write | fs::perms::group_write,
                         fs::perm_options::remove);
       },
       "", "'BRANCH: ACCESS DENIED'",
       "BRANCH: ACCESS DENIED: @/BRANCH.DAT: permission denied (read-only directory or file)"},
      {"the file held by another program",
       [&](const std::string& d) {
         ASSERT_EQ(sqlite3_open((d + "/AGENCY.DAT").c_str(), &holder), SQLITE_OK);
         // In exclusive locking mode SQLite keeps the lock after COMMIT until the connection
         // closes, so the file stays held with no transaction open.
         ASSERT_EQ(sqlite3_exec(holder, "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; COMMIT",
                                nullptr, nullptr, nullptr),
                   SQLITE_OK);
       },
       "", "'AGENCY: ACCESS DENIED'",
       "AGENCY: ACCESS DENIED: @/AGENCY.DAT is held by another copy of the program"},
      {"an undo part that is not one",
       [](const std::string& d) {
         // The two names share 4242-1, which ties the part to the batch file beside it. The text
         // is a line of column names, so STAFF is refused although STAFF.DAT itself was not
         // touched.
         std::ofstream(d + "/STAFF.DAT.4242-1.undo") << "AGENCYCODE,AGENCYNAME\r\n";
         std::ofstream(d + "/batch.4242-1.open") << "";
       },
       "", "'STAFF: INVALID KEY FILE'",
       "STAFF: INVALID KEY FILE: @/STAFF.DAT.4242-1.undo: damaged, or not an undo part of this "
       "program"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    // The session has already created and opened the files. They must be closed before make()
    // alters them, and G_OPENFILES() must open them afresh to meet the change.
    store::close_all();
    c.make(s.dir());
    store::set_directory(s.dir() + c.dir);
    s.term().push(keys::kEsc);
    std::string said;
    try {
      G_OPENFILES();
      ADD_FAILURE() << "the program should have ended";
    } catch (const ProgramEnded& e) {
      said = e.message;
    }
    // Lets go of the lock before the next round. For the cases that took none this closes a null
    // handle, which SQLite ignores.
    sqlite3_close(holder);
    holder = nullptr;
    std::string want = c.said;
    // A message can name the directory more than once, as the first case does with its mkdir line,
    // so each "@" is replaced.
    for (std::size_t at; (at = want.find('@')) != std::string::npos;) want.replace(at, 1, s.dir());
    EXPECT_EQ(said, want);
    bool shown = false;
    for (int r = 1; r <= 25; ++r) shown |= s.term().row(r).find(c.shown) != std::string::npos;
    EXPECT_TRUE(shown);
  }
}

TEST(Startup, MissingKeyIsRebuiltAndKeyOrderComesBack) {
  Session s;
  // Added out of order on purpose: by record number they read ZZZ, ABC, MMM, so only a working key
  // can give ABC, MMM, ZZZ.
  for (const char* code : {"ZZZ", "ABC", "MMM"}) {
    store::clear(AGENCY);
    AGY.AGENCYCODE = code;
    ASSERT_EQ(store::add(AGENCY), 0);
  }
  store::close_all();
  drop_indexes(s.dir() + "/AGENCY.DAT");
  Row25 watch;
  screen::attach(&watch);
  G_OPENFILES();
  ASSERT_GE(watch.shown.size(), 2u);
  // The rebuild notice is the second text on row 25 and has hue 0x70, unlike the 0x07 of the
  // opening messages.
  EXPECT_EQ(watch.shown[1], std::make_pair(std::string("REBUILDING KEY FILES FOR AGENCY"), 0x70));
  EXPECT_EQ(store::errorcode(), 0);
  std::string order;
  // Reads by the key, not by record number; set(AGENCY) would not use the rebuilt index at all.
  store::set(AGENCYKEY);
  while (store::next(AGENCY) == 0) order += AGY.AGENCYCODE.str();
  EXPECT_EQ(order, "ABCMMMZZZ");
  EXPECT_EQ(s.row(25), std::string(80, ' '));
}

}  // namespace
