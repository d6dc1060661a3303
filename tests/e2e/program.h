// The program itself under tmux: how it is started, the data directory it
// runs on, and what it printed.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/e2e/tmux.h"

namespace e2e {

// The program with `args`. With a fixed clock it runs under faketime at
// 2026-12-22 10:00:00 (the date reports print).
Launch program(const std::string& args, bool fixed_clock = false);

// The bytes of a file; "" for what is not a file (or not there).
std::string slurp(const std::string& path);
// A second copy of the screens started on `dir` while the first holds its
// files: refused with ACCESS DENIED, ended with Esc, and on standard error
// (written to `report`) the line that names AGENCY.DAT as held.
void expect_second_copy_refused(const std::string& dir, const std::string& report);
void spit(const std::string& path, const std::string& bytes);

// A scratch data directory, made empty for the test and removed (and
// unmounted, if the test mounted something on it) when the test ends. Built
// with TARVEN_TEST_ON_POSTGRES, it comes with a scratch database of the test
// server that every program started while it lives is given
// (TARVEN_DATABASE): the same tests, one fixture per back end.
class DataDir {
 public:
  explicit DataDir(const std::string& name);
  ~DataDir();
  DataDir(const DataDir&) = delete;
  DataDir& operator=(const DataDir&) = delete;

  const std::string& dir() const { return dir_; }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  // Whether the program keeps the data files in the directory (else they
  // are tables of the scratch database).
  bool holds_the_files() const { return !database_; }
  // Copies the shipped help file in, as the start script does.
  void add_help() const;
  // A tmpfs (mount options) over the directory; false where the test may
  // not mount.
  bool mount_tmpfs(const std::string& options);
  bool remount_read_only();
  // Starts the program once so that it creates the five files, and ends it.
  void make_files() const;

 private:
  std::string dir_;
  bool mounted_ = false;
  std::shared_ptr<void> database_;
};

// Skips a test that writes into the data files outside the program (sql,
// many_agencies) where the program keeps none in the directory.
#define SKIP_UNLESS_THE_FILES_ARE_IN(data_dir)                               \
  if (!(data_dir).holds_the_files())                                         \
  GTEST_SKIP() << "the data files are tables of the server: no file in the " \
                  "directory to write records into"

// Runs SQL on a file outside the program (a foreign file, or many records).
void sql(const std::string& file, const std::string& statements);
// Agencies 000..n-1 (hexadecimal codes) written straight into a data file
// the program made, in its record layout: code 3, name 35, rating 55.
void many_agencies(const std::string& file, int n);

// Each value typed (none for an empty one) and Enter after it.
void enter_fields(Tmux& t, std::initializer_list<std::string_view> values);

// True once the program has left the terminal's alternate screen.
bool alternate_screen_off(Tmux& t);
// From the main menu: the agency table (choice 3), which opens the add form
// at once when the file is empty.
void open_agencies(Tmux& t);
// The same, when the add form is expected to open.
void open_agency_form(Tmux& t);

// Waits (at most timeout_ms) until the terminal shows the screen of the
// golden file tests/<path> under `state` (see tests/support/golden.h), and
// says how it differs if it never does.
::testing::AssertionResult shows_golden(Tmux& t, const std::string& path, const std::string& state,
                                        int timeout_ms = 5000);

// The program running on a data directory.
class Program : public Tmux {
 public:
  explicit Program(const std::string& data_dir, bool fixed_clock = true)
      : Tmux(program("--data-dir " + data_dir, fixed_clock)), dir_(data_dir) {}
  // Everything printed so far (the default printer file in the directory).
  std::string printed() const { return slurp(dir_ + "/PRN.TXT"); }

 private:
  std::string dir_;
};

}  // namespace e2e
