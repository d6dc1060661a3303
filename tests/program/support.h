// What the end-to-end tests of the whole program share: the program started
// in tmux on a scratch data directory, files read and written from outside,
// records planted with SQL, and the way to the agency table.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/e2e/tmux.h"

namespace program_test {

namespace fs = std::filesystem;

inline const char* const kDataFiles[] = {"AGENCY.DAT", "BRANCH.DAT", "STAFF.DAT", "CONTACT.DAT",
                                         "LOCATION.DAT"};

inline e2e::Launch launch(const std::string& args) {
  e2e::Launch l{std::string(TARVEN_PATH) + " " + args};
  l.env.emplace_back("ASAN_OPTIONS", "detect_leaks=0");
  return l;
}

// The bytes of a file; "" for what is not a file (or not there).
inline std::string slurp(const std::string& path) {
  if (!fs::is_regular_file(path)) return "";
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void spit(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string dump(e2e::Tmux& t) { return t.dump(); }

// A scratch data directory with the help file, removed (and unmounted, if a
// test mounted something on it) when the test ends.
class Scratch {
 public:
  explicit Scratch(const std::string& name)
      : dir_((fs::temp_directory_path() /
              ("tarven-faults-" + name + "-" + std::to_string(::getpid())))
                 .string()) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~Scratch() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
    e2e::remove_tree(dir_);
  }
  const std::string& dir() const { return dir_; }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  void add_help() const { fs::copy_file(HELP_FILE_PATH, path("TARVEN.HLP")); }
  // A tmpfs of `size` (mount options) over the directory; false where the
  // test may not mount.
  bool mount_tmpfs(const std::string& options) {
    mounted_ = ::mount("tarven-test", dir_.c_str(), "tmpfs", 0, options.c_str()) == 0;
    return mounted_;
  }
  bool remount_read_only() {
    return ::mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }
  // Starts the program once so that it creates the five files, and ends it.
  void make_files() const {
    e2e::Tmux t(launch("--data-dir " + dir_));
    ASSERT_TRUE(t.wait_for("Harrowdale : Main Menu")) << dump(t);
    t.keys({"Escape"});
    ASSERT_TRUE(t.wait_exit());
  }

 private:
  std::string dir_;
  bool mounted_ = false;
};

// Runs SQL on a file outside the program (a foreign file, or many records).
inline void sql(const std::string& file, const std::string& statements) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* err = nullptr;
  EXPECT_EQ(sqlite3_exec(db, statements.c_str(), nullptr, nullptr, &err), SQLITE_OK)
      << (err ? err : "");
  sqlite3_free(err);
  sqlite3_close(db);
}

// Agencies 000..n-1 (hexadecimal codes) written straight into a data file
// the program made, in its record layout: code 3, name 35, rating 55.
inline void many_agencies(const std::string& file, int n) {
  sql(file,
      "DELETE FROM records; WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k "
      "WHERE i < " +
          std::to_string(n - 1) +
          ") INSERT INTO records(recno, key, data) SELECT i + 1, CAST(printf('%03X', i) AS "
          "BLOB), CAST(printf('%03X%-35s%-55s', i, 'Agency ' || i, 'ok') AS BLOB) FROM k;");
}

inline bool alternate_screen_off(e2e::Tmux& t) { return t.query("#{alternate_on}") == "0"; }

// From the main menu: the agency table (choice 3), which opens the add form
// at once when the file is empty.
inline void open_agencies(e2e::Tmux& t) {
  ASSERT_TRUE(t.wait_for("Harrowdale : Main Menu")) << dump(t);
  t.keys({"Down", "Down", "Enter"});
}

// The same, when the add form is expected to open.
inline void open_agency_form(e2e::Tmux& t) {
  open_agencies(t);
  ASSERT_TRUE(t.wait_for("Harrowdale : Update Agency General Details")) << dump(t);
}

// With no agency on file the table opens its add form at once; Ctrl-X
// leaves it, Esc on the menu ends the program normally.
inline void empty_agencies_and_out(e2e::Tmux& t) {
  open_agencies(t);
  EXPECT_TRUE(t.wait_for("Record will be Added")) << dump(t);
  t.keys({"C-x"});
  ASSERT_TRUE(t.wait_for("Harrowdale : Main Menu"));
  t.keys({"Escape"});
  ASSERT_TRUE(t.wait_exit());
  EXPECT_EQ(t.exit_status(), 0);
}

}  // namespace program_test
