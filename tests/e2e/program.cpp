/*
 * Launches the program in a terminal, prepares the directory it works on, and offers the typing,
 * waiting and comparing steps the end-to-end tests share. In a server build, constructing a
 * DataDir publishes its scratch database in g_database, and program() copies that into the
 * environment of each launch it builds. The DataDir must therefore exist before program() is
 * called. The screen helpers wait for a known title before sending keys, so that no key reaches a
 * window that is not yet open.
 */
#include "tests/e2e/program.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "tests/support/golden.h"
#ifdef TARVEN_TEST_ON_POSTGRES
#include "tests/support/pg_server.h"
#endif

namespace e2e {

namespace fs = std::filesystem;

namespace {
// The scratch database of the DataDir alive now ("" for none: the files).
std::string g_database;
}  // namespace

Launch program(const std::string& args, bool fixed_clock) {
  std::string cmd = std::string(TARVEN_PATH) + " " + args;
  Launch l{cmd};
  if (!fixed_clock) {
    l.env.emplace_back("ASAN_OPTIONS", "detect_leaks=0");
  } else {
    l.command = std::string(FAKETIME_PATH) + " '2026-12-22 10:00:00' " + cmd;
    // The sanitizer runtime must not object to the clock library coming first.
    l.env.emplace_back("ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0");
  }
  if (!g_database.empty()) l.env.emplace_back("TARVEN_DATABASE", g_database);
  return l;
}

std::string slurp(const std::string& path) {
  // A missing file reads as empty, so a test can poll for output before the program has created
  // it.
  if (!fs::is_regular_file(path)) return "";
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void spit(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

DataDir::DataDir(const std::string& name)
    : dir_((fs::temp_directory_path() / ("tarven-e2e-" + name + "-" + std::to_string(::getpid())))
               .string()) {
  // Clears what an earlier run with the same name and process id may have left.
  remove_tree(dir_);
  fs::create_directories(dir_);
#ifdef TARVEN_TEST_ON_POSTGRES
  auto db = std::make_shared<pg_test::ScratchDatabase>();
  g_database = db->conninfo();
  // The shared_ptr<void> still destroys a ScratchDatabase, and holding it here ties the database's
  // life to this object.
  database_ = db;
#endif
}

DataDir::~DataDir() {
  g_database.clear();
  // Must come before the removal, since a mount point cannot be removed; MNT_DETACH succeeds even
  // while something still uses the mount.
  if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  remove_tree(dir_);
}

void DataDir::add_help() const { fs::copy_file(HELP_FILE_PATH, path("TARVEN.HLP")); }

bool DataDir::mount_tmpfs(const std::string& options) {
  mounted_ = ::mount("tarven-test", dir_.c_str(), "tmpfs", 0, options.c_str()) == 0;
  return mounted_;
}

bool DataDir::remount_read_only() {
  return ::mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

void DataDir::make_files() const {
  Tmux t(program("--data-dir " + dir_));
  ASSERT_TRUE(t.wait_for("Harrowdale : Main Menu")) << t.dump();
  t.keys({"Escape"});
  ASSERT_TRUE(t.wait_exit());
}

void sql(const std::string& file, const std::string& statements) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* err = nullptr;
  // EXPECT rather than ASSERT, so a failing statement still reaches the free and the close below.
  EXPECT_EQ(sqlite3_exec(db, statements.c_str(), nullptr, nullptr, &err), SQLITE_OK)
      << (err ? err : "");
  sqlite3_free(err);
  sqlite3_close(db);
}

void many_agencies(const std::string& file, int n) {
  // Replaces all records. With n = 3 the codes 000, 001 and 002 get recno 1 to 3, each with 3 + 35
  // + 55 = 93 bytes of data.
  sql(file,
      "DELETE FROM records; WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k "
      "WHERE i < " +
          std::to_string(n - 1) +
          ") INSERT INTO records(recno, key, data) SELECT i + 1, CAST(printf('%03X', i) AS "
          "BLOB), CAST(printf('%03X%-35s%-55s', i, 'Agency ' || i, 'ok') AS BLOB) FROM k;");
}

void expect_second_copy_refused(const std::string& dir, const std::string& report) {
  // Built without program(), so the launch carries no TARVEN_DATABASE; standard error goes to the
  // report, apart from the screen.
  Tmux second({std::string(TARVEN_PATH) + " --data-dir " + dir + " 2>" + report});
  EXPECT_TRUE(second.wait_for("'AGENCY: ACCESS DENIED'")) << second.dump();
  second.keys({"Escape"});
  EXPECT_TRUE(second.wait_exit());
  EXPECT_EQ(slurp(report), "AGENCY: ACCESS DENIED: " + dir +
                               "/AGENCY.DAT is held by another copy of the program\n");
}

void enter_fields(Tmux& t, std::initializer_list<std::string_view> values) {
  for (std::string_view v : values) {
    if (!v.empty()) t.type(v);
    t.keys({"Enter"});
  }
}

bool alternate_screen_off(Tmux& t) { return t.query("#{alternate_on}") == "0"; }

void open_agencies(Tmux& t) {
  ASSERT_TRUE(t.wait_for("Harrowdale : Main Menu")) << t.dump();
  // Two steps down reach choice 3 only if the bar starts on choice 1.
  t.keys({"Down", "Down", "Enter"});
}

void open_agency_form(Tmux& t) {
  open_agencies(t);
  ASSERT_TRUE(t.wait_for("Harrowdale : Update Agency General Details")) << t.dump();
}

::testing::AssertionResult shows_golden(Tmux& t, const std::string& path, const std::string& state,
                                        int timeout_ms) {
  const char* update = std::getenv("TARVEN_UPDATE_GOLDEN");
  const bool updating = update != nullptr && std::string(update) == "1";
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  term::Frame last = t.frame();
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    term::Frame now = t.frame();
    // Rewriting a golden file: once the drawing has come to rest.
    bool settled = std::memcmp(now.cells, last.cells, sizeof now.cells) == 0 &&
                   now.cursor_row == last.cursor_row && now.cursor_col == last.cursor_col;
    last = now;
    // Settled means two successive frames, 20 ms apart, agree in cells and cursor.
    if (updating && !settled) continue;
    ::testing::AssertionResult r = golden::matches(path, {{state, now}});
    // A mismatch is retried until the deadline, so a half-drawn screen does not fail the test; the
    // last comparison is what gets reported.
    if (r || std::chrono::steady_clock::now() >= deadline) return r;
  }
}

}  // namespace e2e
