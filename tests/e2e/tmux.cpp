/*
 * Runs a program inside a private, detached tmux server and lets a test press keys, read the
 * screen and learn how the program ended. Each action is one short-lived tmux client started by
 * run(), aimed at a socket in the object's own temporary directory, so several terminals can exist
 * side by side. Screen reads go from capture-pane through split_rows and, where hues matter,
 * shown_rows. The program draws in its own time, so tests poll with the waiting methods instead of
 * reading once. A failed start is kept in error_ and not thrown.
 */
#include "tests/e2e/tmux.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "runtime/cp437.h"

extern char** environ;

namespace e2e {
namespace {

// One fixed name serves every object, because each has a server of its own.
constexpr const char* kSession = "e2e";
// remain-on-exit keeps the pane after the program ends, which is what lets exit_status, screen and
// query still answer then. With escape-time 0 a lone Esc is passed on without waiting to see
// whether it begins a sequence.
constexpr const char* kConfig =
    "set -s escape-time 0\n"
    "set -s extended-keys always\n"
    "set -g default-terminal tmux-256color\n"
    "set -g status off\n"
    "set -g remain-on-exit on\n"
    "set -g history-limit 0\n"
    "set -g exit-empty off\n";

// The environment tmux (and so the program) starts with: ours, with the
// character type fixed to UTF-8, no outer tmux to talk to, and no settings
// file of the tester's.
std::vector<std::string> server_environment() {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view v(*e);
    // These are dropped and not just appended again below: with two entries of one name, a lookup
    // usually finds the first.
    if (v.starts_with("LANG=") || v.starts_with("LC_ALL=") || v.starts_with("LC_CTYPE=") ||
        v.starts_with("TMUX=") || v.starts_with("TMUX_PANE=") || v.starts_with("TERM=") ||
        v.starts_with("XDG_CONFIG_HOME="))
      continue;
    env.emplace_back(v);
  }
  env.emplace_back("LANG=C.UTF-8");
  env.emplace_back("XDG_CONFIG_HOME=/nonexistent/tarven-tests");
  env.emplace_back("TERM=xterm-256color");  // tmux's own client side; never attached
  return env;
}

// A row of the screen as code points, so that columns count characters.
std::u32string decode(const std::string& s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length, and 0x7f >> n masks off its marker bits. For e2 95 91, n is
    // 3 and the mask 0x0f, so 2, 0x15 and 0x11 join to U+2551. A sequence cut short at the end of
    // the string stops the inner loop early.
    int n = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
    char32_t u = n == 1 ? c : (c & (0x7f >> n));
    for (int k = 1; k < n && i + static_cast<std::size_t>(k) < s.size(); ++k)
      u = (u << 6) | (static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0x3f);
    out += u;
    i += static_cast<std::size_t>(n);
  }
  return out;
}

// The rows capture-pane -e gives, as characters with their PC hue (16 x
// background + foreground), mapped back through the blue/red swap of the
// program's back end; `after` is the hue in force past the row's text.
struct ShownRow {
  std::vector<std::pair<char32_t, int>> cells;
  int after = 0x07;
};

std::vector<ShownRow> shown_rows(const std::vector<std::string>& lines) {
  // The two orders swap the red and blue bits: ANSI 1 (red) is PC 4, ANSI 4 (blue) is PC 1.
  static constexpr int kPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // ANSI colour -> PC colour
  std::vector<ShownRow> rows;
  int fg = 7, bg = 0;  // the state carries from one row to the next
  for (const std::string& line : lines) {
    std::u32string row = decode(line);
    ShownRow shown;
    for (std::size_t k = 0; k < row.size(); ++k) {
      if (row[k] == U'\x1b' && k + 1 < row.size() && row[k + 1] == U'[') {
        // Starting with one 0 makes an empty parameter count as 0, so a bare ESC [ m resets. The
        // scan leaves k on the m, and the outer loop's ++k steps past it, so no part of the
        // sequence becomes a cell.
        std::vector<int> ps{0};
        for (k += 2; k < row.size() && row[k] != U'm'; ++k)
          if (row[k] == U';')
            ps.push_back(0);
          else
            ps.back() = ps.back() * 10 + static_cast<int>(row[k] - U'0');
        for (std::size_t j = 0; j < ps.size(); ++j) {
          int v = ps[j];
          if (v == 0) fg = 7, bg = 0;
          if (v == 39) fg = 7;
          if (v == 49) bg = 0;
          if (v >= 30 && v <= 37) fg = kPc[v - 30];
          if (v >= 90 && v <= 97) fg = kPc[v - 90] + 8;
          if (v >= 40 && v <= 47) bg = kPc[v - 40];
          if (v >= 100 && v <= 107) bg = kPc[v - 100] + 8;
          // The 38;5;n and 48;5;n forms pick from the 256-colour palette: 38;5;12 gives kPc[4] + 8
          // = 9. Numbers from 16 up have no PC colour and give -1. Skipping two parameters keeps
          // the 5 and n from being read as attributes.
          if ((v == 38 || v == 48) && j + 2 < ps.size() && ps[j + 1] == 5) {
            int n = ps[j + 2];
            int pc = n < 8 ? kPc[n] : n < 16 ? kPc[n - 8] + 8 : -1;
            (v == 38 ? fg : bg) = pc;
            j += 2;
          }
        }
        continue;
      }
      // After 44 and 93, bg is 1 and fg is 6 + 8 = 14, so the hue is 0x1e.
      shown.cells.emplace_back(row[k], bg * 16 + fg);
    }
    shown.after = bg * 16 + fg;
    rows.push_back(std::move(shown));
  }
  return rows;
}

// Runs argv without a shell; collects standard output. Returns the exit status.
int run(const std::vector<std::string>& args, std::string* out) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  posix_spawn_file_actions_addclose(&fa, fds[1]);
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // Built at the first call and kept, so later changes to the test's own environment do not reach
  // tmux; envp points into these strings.
  static const std::vector<std::string> env_strings = server_environment();
  std::vector<char*> envp;
  envp.reserve(env_strings.size() + 1);
  for (const auto& e : env_strings) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  // The parent's write end must be closed before reading, or read() would never see the end of the
  // output.
  close(fds[1]);
  std::string got;
  char buf[4096];
  // The output is drained before waitpid: a child blocked on a full pipe would never exit.
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
    got.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  // When the spawn failed there is no child to wait for, and *out stays as it was.
  if (rc != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (out) *out = std::move(got);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string quote(const std::string& s) {
  std::string q = "'";
  // A quote inside closes the string, adds an escaped quote and opens it again: it's becomes
  // 'it'\''s'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Blank rows stay as empty strings so that indexes match screen rows, and a final newline adds no
// extra row. Trailing spaces go, which is why at, hue and frame must fill in columns past a row's
// text.
std::vector<std::string> split_rows(const std::string& text) {
  std::vector<std::string> rows;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    std::string r = text.substr(start, nl - start);
    while (!r.empty() && r.back() == ' ') r.pop_back();
    rows.push_back(std::move(r));
    start = nl + 1;
  }
  return rows;
}

}  // namespace

Tmux::Tmux(const Launch& launch) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "tarven-e2e-XXXXXX").string();
  // mkdtemp writes the real name over the X's. On failure dir_ and socket_ stay empty, which tells
  // the destructor that there is nothing to undo.
  if (!mkdtemp(tmpl.data())) {
    error_ = "cannot make a temporary directory";
    return;
  }
  dir_ = tmpl;
  socket_ = dir_ + "/socket";
  std::ofstream(dir_ + "/tmux.conf") << kConfig;
  std::string command;
  for (const auto& [k, v] : launch.env) command += k + "=" + quote(v) + " ";
  // exec and then env replace the shell, so the pane's process is the program itself and pid() is
  // the one to signal. The assignments take effect after tmux has set TERM, so a test can choose
  // another. The command itself is not quoted: it may carry options and redirections.
  command = "exec env " + command + launch.command;
  std::vector<std::string> args = {"new-session", "-d",
                                   "-s",          kSession,
                                   "-x",          std::to_string(launch.cols),
                                   "-y",          std::to_string(launch.rows)};
  if (!launch.cwd.empty()) args.insert(args.end(), {"-c", launch.cwd});
  args.push_back(command);
  std::string out;
  if (!tmux(args, &out)) error_ = "tmux new-session failed";
}

Tmux::~Tmux() {
  // The server goes first, since its socket lives in the directory removed next.
  if (!socket_.empty()) tmux({"kill-server"});
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

bool Tmux::tmux(const std::vector<std::string>& args, std::string* out) {
  // The server reads the -f file only when it starts, so in practice at new-session.
  std::vector<std::string> argv = {"tmux", "-S", socket_, "-f", dir_ + "/tmux.conf"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv, out) == 0;
}

bool Tmux::keys(std::initializer_list<std::string_view> names) {
  std::vector<std::string> args = {"send-keys", "-t", kSession};
  for (auto n : names) args.emplace_back(n);
  return tmux(args);
}

bool Tmux::type(std::string_view text) {
  // With -l the text is typed literally: "Enter" is five letters here, but a key in keys().
  return tmux({"send-keys", "-t", kSession, "-l", std::string(text)});
}

bool Tmux::bytes(std::string_view raw) {
  std::vector<std::string> args = {"send-keys", "-t", kSession, "-H"};
  char buf[4];
  for (unsigned char c : raw) {
    // Two hex digits per byte, so Esc goes out as 1b.
    std::snprintf(buf, sizeof buf, "%02x", c);
    args.emplace_back(buf);
  }
  return tmux(args);
}

std::string Tmux::dump() {
  std::string s;
  for (const auto& r : screen()) s += r + "\n";
  return s;
}

std::vector<std::string> Tmux::screen() {
  std::string out;
  tmux({"capture-pane", "-p", "-t", kSession}, &out);
  return split_rows(out);
}

std::vector<std::string> Tmux::screen_with_colours() {
  std::string out;
  tmux({"capture-pane", "-p", "-e", "-t", kSession}, &out);
  return split_rows(out);
}

std::string Tmux::row(int r) {
  auto rows = screen();
  return r >= 1 && r <= static_cast<int>(rows.size()) ? rows[r - 1] : "";
}

// Row and column count from 1, in characters. The result has exactly n bytes, one per column: a
// space past the row's text and '?' for anything outside ASCII.
std::string Tmux::at(int r, int c, std::size_t n) {
  std::u32string row = decode(this->row(r));
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t k = static_cast<std::size_t>(c - 1) + i;
    char32_t u = k < row.size() ? row[k] : U' ';
    out += u < 0x80 ? static_cast<char>(u) : '?';
  }
  return out;
}

// The width is text.size() in bytes, so text should be plain ASCII, with '?' standing for other
// characters.
bool Tmux::shows(int r, int c, const std::string& text, int timeout_ms) {
  return wait_until([&](const std::vector<std::string>&) { return at(r, c, text.size()) == text; },
                    timeout_ms);
}

// Gives background x 16 + foreground, or -1 for a row that is not on the screen.
int Tmux::hue(int r, int c) {
  std::vector<ShownRow> rows = shown_rows(screen_with_colours());
  if (r < 1 || r > static_cast<int>(rows.size())) return -1;
  const ShownRow& row = rows[static_cast<std::size_t>(r - 1)];
  if (c >= 1 && c <= static_cast<int>(row.cells.size()))
    return row.cells[static_cast<std::size_t>(c - 1)].second;
  return row.after;  // past the row's text
}

term::Frame Tmux::frame() {
  term::Frame f;
  std::vector<ShownRow> rows = shown_rows(screen_with_colours());
  for (int r = 0; r < term::kRows; ++r) {
    for (int c = 0; c < term::kCols; ++c) {
      term::Cell& cell = f.cells[r][c];
      cell.ch = ' ';
      cell.hue = 0x07;
      if (r >= static_cast<int>(rows.size())) continue;
      const ShownRow& row = rows[static_cast<std::size_t>(r)];
      if (c < static_cast<int>(row.cells.size())) {
        // Starts as '?' so that the cell has a defined value even if the conversion stores
        // nothing.
        std::uint8_t b = '?';
        rt::unicode_to_cp437(row.cells[static_cast<std::size_t>(c)].first, &b);
        cell.ch = b;
        cell.hue = static_cast<std::uint8_t>(row.cells[static_cast<std::size_t>(c)].second);
      } else {
        cell.hue = static_cast<std::uint8_t>(row.after);
      }
    }
  }
  std::string cursor = query("#{cursor_flag} #{cursor_y} #{cursor_x}");
  int on = 0, y = 0, x = 0;
  // tmux counts the cursor from 0 and the frame from 1: "1 4 19" becomes row 5, column 20. A
  // hidden cursor leaves the frame's initial values.
  if (std::sscanf(cursor.c_str(), "%d %d %d", &on, &y, &x) == 3 && on == 1) {
    f.cursor_row = y + 1;
    f.cursor_col = x + 1;
  }
  return f;
}

bool Tmux::wait_until(const std::function<bool(const std::vector<std::string>&)>& until,
                      int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // The condition is tested before the clock, so it is tried at least once even with a timeout
    // of 0.
    if (until(screen())) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The text must lie within one row, and spaces at a row's end are already gone.
bool Tmux::wait_for(std::string_view text, int timeout_ms) {
  return wait_until(
      [&](const std::vector<std::string>& rows) {
        for (const auto& r : rows)
          if (r.find(text) != std::string::npos) return true;
        return false;
      },
      timeout_ms);
}

bool Tmux::running() { return query("#{pane_dead}") == "0"; }

// "1:0:" gives 0 and "1::15" gives 128 + 15 = 143, as a shell would report it. -1 means still
// running, dead with no status yet, or no answer from tmux.
int Tmux::exit_status() {
  std::string dead = query("#{pane_dead}:#{pane_dead_status}:#{pane_dead_signal}");
  if (!dead.starts_with("1:")) return -1;
  std::size_t colon = dead.find(':', 2);
  std::string status = dead.substr(2, colon - 2), sig = dead.substr(colon + 1);
  if (!sig.empty()) return 128 + std::atoi(sig.c_str());
  return status.empty() ? -1 : std::atoi(status.c_str());
}

bool Tmux::wait_exit(int timeout_ms) {
  // tmux 3.3 can miss the SIGCHLD of a pane's process while clients come
  // and go: the pane shows dead with no status and the process stays a
  // zombie. Another SIGCHLD makes the server reap it.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (int polls = 0; exit_status() < 0; ++polls) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Checked on every tenth poll. The loop runs only while there is no status, so a dead pane
    // here is the missed case.
    if (polls % 10 == 9 && query("#{pane_dead}") == "1") {
      int server = std::atoi(query("#{pid}").c_str());
      // A failed query makes server 0, and kill() with 0 would signal the test's own process
      // group.
      if (server > 0) kill(server, SIGCHLD);
    }
  }
  return true;
}

// A failed command and an empty value both give "".
std::string Tmux::query(const std::string& format) {
  std::string out;
  if (!tmux({"display-message", "-p", "-t", kSession, format}, &out)) return "";
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

int Tmux::pid() { return std::atoi(query("#{pane_pid}").c_str()); }

bool Tmux::resize(int cols, int rows) {
  return tmux(
      {"resize-window", "-t", kSession, "-x", std::to_string(cols), "-y", std::to_string(rows)});
}

// Tries up to 100 times, 20 ms apart, because a process still ending can add files during the
// removal. A directory that does not exist returns at once; after about two seconds it gives up
// without reporting.
void remove_tree(const std::string& dir) {
  for (int i = 0; i < 100; ++i) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    if (!ec && !std::filesystem::exists(dir, ec)) return;
    ::usleep(20000);
  }
}

}  // namespace e2e
