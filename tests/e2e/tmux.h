// Runs a program in a private tmux server at exactly 80x25 and talks to it
// as an operator would: keys in with send-keys, the screen out with
// capture-pane. Each Tmux has its own socket and configuration in a fresh
// temporary directory (escape-time 0, extended-keys always, default-terminal
// tmux-256color, no status line, the pane kept after the program exits) and
// kills its server when destroyed, so no test touches a user's tmux.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/term/backend.h"

namespace e2e {

struct Launch {
  // Shell command line; run as `exec <command>` so the pane's process is the
  // program itself.
  std::string command;
  // Extra environment for the program (LANG=C.UTF-8 is always set).
  std::vector<std::pair<std::string, std::string>> env = {};
  // Working directory ("" = the test's).
  std::string cwd = "";
  int cols = 80, rows = 25;
};

// Removes a directory tree that a program ending just now (its tmux server
// was killed) may still be tidying: retried for up to two seconds.
void remove_tree(const std::string& dir);

class Tmux {
 public:
  explicit Tmux(const Launch& launch);
  ~Tmux();
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  // "" when the session started, else what went wrong.
  const std::string& error() const { return error_; }
  // The temporary directory (socket, configuration; free for test files).
  const std::string& dir() const { return dir_; }

  // Keys by tmux name, each sent as it is: "Escape", "Enter", "C-j", "C-x",
  // "BTab", "IC", "DC", "PPage", "NPage", "C-PPage", "C-NPage", "F1", "Up"...
  bool keys(std::initializer_list<std::string_view> names);
  // Text typed literally (UTF-8).
  bool type(std::string_view text);
  // Exact bytes, as if the terminal sent them (send-keys -H).
  bool bytes(std::string_view raw);

  // The visible screen: one string per row (UTF-8, trailing blanks removed).
  std::vector<std::string> screen();
  // The same as one text, a line a row (for failure messages).
  std::string dump();
  // The same with colours and attributes as SGR escape sequences (-e).
  std::vector<std::string> screen_with_colours();
  // Row r (1-based) of screen(), "" beyond the last.
  std::string row(int r);
  // The text at row r, column c (both from 1), n characters (blanks past
  // the row's end; "?" for a character outside ASCII).
  std::string at(int r, int c, std::size_t n);
  // Waits until `text` stands at row r, column c.
  bool shows(int r, int c, const std::string& text, int timeout_ms = 5000);
  // The PC hue (16 x background + foreground) of row r, column c as the
  // terminal shows it: capture-pane -e's SGR colours mapped back through the
  // blue/red swap of the program's back end; -1 beyond the screen.
  int hue(int r, int c);
  // The whole screen as the program's frame would hold it: code page 437
  // bytes, hues as above, the cursor (off when the terminal hides it).
  term::Frame frame();

  // Polls the screen every few milliseconds until `text` appears anywhere
  // (or `until` holds), at most timeout_ms. True if it did.
  bool wait_for(std::string_view text, int timeout_ms = 5000);
  bool wait_until(const std::function<bool(const std::vector<std::string>&)>& until,
                  int timeout_ms = 5000);

  // True while the program runs; once it has ended, its exit status
  // (signal deaths as 128 + signal), else -1. wait_exit polls for the end.
  bool running();
  int exit_status();
  bool wait_exit(int timeout_ms = 5000);
  // The program's process id (0 if unknown).
  int pid();
  // A tmux format expanded for the pane, e.g. "#{alternate_on}".
  std::string query(const std::string& format);
  // Resizes the pane's window (the program sees SIGWINCH).
  bool resize(int cols, int rows);

  // One tmux command with this server's socket; its standard output.
  // Returns false if tmux failed.
  bool tmux(const std::vector<std::string>& args, std::string* out = nullptr);

 private:
  std::string dir_, socket_, error_;
};

}  // namespace e2e
