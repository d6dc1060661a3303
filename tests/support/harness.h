// In-process test session: a fresh temporary data directory with the five
// data files created and open, a scripted terminal attached to the screen, a
// fixed clock, the printer captured in a file, and every global reset.
// Destroying the session closes the files and removes the directory. Built
// with TARVEN_TEST_ON_POSTGRES, the files are tables of a scratch database
// of the test server instead (the same tests, one fixture per back end).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "runtime/term/scripted.h"
#include "runtime/types.h"

namespace harness {

// Thrown by the exit hook the session installs, so that a test can see that
// the program would have ended (and with what status and message).
struct ProgramEnded {
  int status;
  std::string message;
};

class Session {
 public:
  // today: the fixed clock (default 22 December 2026). open_files: create and
  // open the five files in the new directory.
  explicit Session(std::int32_t today = dates::day_number(2026, 12, 22), bool open_files = true);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const std::string& dir() const { return dir_; }
  term::Scripted& term() { return term_; }
  // Screen row r (1..25) as 80 code page 437 bytes, and one cell's hue, from
  // the screen's own cell buffer (what the terminal would show).
  std::string row(int r) const;
  std::uint8_t hue(int r, int c) const;
  // Text of a screen rectangle row, trimmed of trailing blanks.
  std::string text(int r, int c, int width) const;
  // Everything written to the printer so far.
  std::string printed() const;
  std::string printer_path() const { return dir_ + "/PRN.TXT"; }

 private:
  std::string dir_;
  term::Scripted term_;
  std::shared_ptr<void> database_;  // built for the server: the scratch database
};

}  // namespace harness
