/*
 * Keeps the state behind a login and decides each step of it: password checks against hashes read
 * from a users file, sessions, one-time form tokens and delays after failures. Users::load must
 * succeed before verify is called, because it starts libsodium and makes the dummy hash. verify
 * takes no lock on the table, so load must not run beside it, while Sessions and Throttle each
 * guard their maps with a mutex of their own. add_user works on the file alone, so a loaded Users
 * does not see its change until load runs again.
 */
#include "web/auth.h"

#include <sodium.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <semaphore>
#include <sstream>
#include <vector>

namespace web {
namespace {

constexpr std::size_t kMaxSessions = 10000;
constexpr std::size_t kMaxLogins = 1000;
constexpr std::size_t kMaxThrottled = 10000;

// Shared by the whole process; verify alone takes a permit, and hash_of runs without one.
std::counting_semaphore<2> g_checks{2};

// Drops the entry of `m` that `older` finds oldest once m has `max`.
template <typename Map, typename Older>
void make_room(Map& m, std::size_t max, Older older) {
  // min_element walks the whole map, but only when it is full. max must be at least 1, since an
  // empty map would hand end() to erase.
  if (m.size() < max) return;
  m.erase(std::min_element(m.begin(), m.end(), older));
}

bool valid_name(const std::string& name) {
  // Bytes are counted, not letters, and those above 0x7F pass, so a UTF-8 name is accepted. A
  // blank would split the name in the users file.
  if (name.empty() || name.size() > 64) return false;
  for (unsigned char c : name)
    if (c <= ' ' || c == 0x7F) return false;
  return true;
}

std::string hash_of(const std::string& password) {
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    return "";
  return out;
}

// A line typed, without echo when standard input is a terminal.
bool read_secret(const char* prompt, std::string& out) {
  const bool tty = ::isatty(STDIN_FILENO) == 1;
  termios saved{};
  if (tty) {
    std::fprintf(stderr, "%s", prompt);
    std::fflush(stderr);
    ::tcgetattr(STDIN_FILENO, &saved);
    termios quiet = saved;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  out.clear();
  // An int, so that the byte 0xFF stays apart from EOF.
  int c;
  while ((c = std::getchar()) != EOF && c != '\n') out += static_cast<char>(c);
  if (tty) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fprintf(stderr, "\n");
  }
  if (!out.empty() && out.back() == '\r') out.pop_back();
  return c != EOF || !out.empty();
}

}  // namespace

std::string Users::load(const std::string& path) {
  if (sodium_init() < 0) return "libsodium cannot start";
  std::ifstream in(path);
  if (!in) return path + ": " + std::strerror(errno);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    ++n;
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string name, hash, extra;
    if (!(words >> name >> hash) || (words >> extra) || !valid_name(name) ||
        !hash.starts_with("$argon2id$"))
      return path + ":" + std::to_string(n) + ": not a line of a user name and an Argon2id hash";
    hashes_[name] = hash;
  }
  if (hashes_.empty()) return path + ": no users";
  // Made by hash_of with the same limits as the hashes add_user writes, so checking it takes as
  // long.
  dummy_ = hash_of(random_token());
  return "";
}

bool Users::verify(const std::string& name, const std::string& password) const {
  auto it = hashes_.find(name);
  const std::string& hash = it != hashes_.end() ? it->second : dummy_;
  g_checks.acquire();
  bool ok = crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
  g_checks.release();
  // The lookup result is tested only after the hash check has run, so an unknown name does not
  // return early.
  return ok && it != hashes_.end();
}

int add_user(const std::string& path, const std::string& name) {
  if (sodium_init() < 0) {
    std::fprintf(stderr, "tarven serve: libsodium cannot start\n");
    return 2;
  }
  if (!valid_name(name)) {
    std::fprintf(stderr, "tarven serve: a user name is 1 to 64 characters without blanks\n");
    return 2;
  }
  std::string first, second;
  if (!read_secret("Password: ", first) || !read_secret("Password again: ", second)) {
    std::fprintf(stderr, "tarven serve: no password given\n");
    return 2;
  }
  if (first != second) {
    std::fprintf(stderr, "tarven serve: the two passwords differ; nothing written\n");
    return 1;
  }
  if (first.empty()) {
    std::fprintf(stderr, "tarven serve: the password must not be empty\n");
    return 1;
  }
  std::string hash = hash_of(first);
  sodium_memzero(first.data(), first.size());
  sodium_memzero(second.data(), second.size());
  if (hash.empty()) {
    std::fprintf(stderr, "tarven serve: out of memory for the password hash\n");
    return 2;
  }
  std::vector<std::string> lines;
  if (std::ifstream in(path); in) {
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string who;
      words >> who;
      // Comments and other users keep their lines and order; a replaced user moves to the end.
      if (who != name) lines.push_back(line);
    }
  }
  lines.push_back(name + " " + hash);
  // In the same directory, so rename stays on one file system and replaces the file in one step.
  std::string tmp = path + ".XXXXXX";
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) {
    std::fprintf(stderr, "tarven serve: %s: %s\n", path.c_str(), std::strerror(errno));
    return 2;
  }
  ::fchmod(fd, 0600);
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  // fsync comes before the rename, so the name is not switched to data still unwritten.
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
            ::fsync(fd) == 0;
  int err = errno;
  ok = ::close(fd) == 0 && ok;
  if (ok && std::rename(tmp.c_str(), path.c_str()) == 0) return 0;
  if (ok) err = errno;
  ::unlink(tmp.c_str());
  std::fprintf(stderr, "tarven serve: %s: %s\n", path.c_str(), std::strerror(err));
  return 2;
}

std::string random_token() {
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  char hex[sizeof bytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return hex;
}

bool same_token(const std::string& a, const std::string& b) {
  // sodium_memcmp needs equal lengths, so the sizes are compared first; two empty tokens do not
  // match.
  return a.size() == b.size() && !a.empty() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string Sessions::open(const std::string& user) {
  std::lock_guard lock(mutex_);
  make_room(sessions_, kMaxSessions,
            [](const auto& a, const auto& b) { return a.second.seen < b.second.seen; });
  std::string token = random_token();
  sessions_[token] = {user, random_token(), now_()};
  return token;
}

bool Sessions::find(const std::string& token, std::string& user, std::string& csrf) {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(token);
  if (it == sessions_.end()) return false;
  const auto now = now_();
  // Idle sessions are dropped here when asked for, or by make_room; nothing here sweeps them on a
  // timer.
  if (now - it->second.seen > idle_) {
    sessions_.erase(it);
    return false;
  }
  it->second.seen = now;
  user = it->second.user;
  csrf = it->second.csrf;
  return true;
}

void Sessions::close(const std::string& token) {
  std::lock_guard lock(mutex_);
  sessions_.erase(token);
}

std::string Sessions::login_token() {
  std::lock_guard lock(mutex_);
  make_room(logins_, kMaxLogins, [](const auto& a, const auto& b) { return a.second < b.second; });
  std::string token = random_token();
  logins_[token] = now_();
  return token;
}

bool Sessions::take_login(const std::string& token) {
  std::lock_guard lock(mutex_);
  auto it = logins_.find(token);
  if (it == logins_.end()) return false;
  bool fresh = now_() - it->second <= idle_;
  // Erased whether fresh or not, so a second try with the same token fails.
  logins_.erase(it);
  return fresh;
}

std::int64_t Throttle::wait(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return 0;
  // Rounded up, so 0.2 seconds left answers 1 and the key is not let through early.
  auto left = std::chrono::ceil<std::chrono::seconds>(it->second.until - Clock::now()).count();
  return left > 0 ? left : 0;
}

void Throttle::failed(const std::string& key) {
  std::lock_guard lock(mutex_);
  // A key already in the table adds no entry, so nothing need be evicted for it.
  if (entries_.find(key) == entries_.end())
    make_room(entries_, kMaxThrottled,
              [](const auto& a, const auto& b) { return a.second.until < b.second.until; });
  Entry& e = entries_[key];
  // Capped to keep the shift small. The ninth failure waits 1 << 8 = 256 seconds; the tenth would
  // give 512 and is cut to 300.
  e.failures = std::min(e.failures + 1, 20);
  e.until =
      Clock::now() + std::chrono::seconds(std::min<std::int64_t>(1LL << (e.failures - 1), 300));
}

void Throttle::succeeded(const std::string& key) {
  std::lock_guard lock(mutex_);
  entries_.erase(key);
}

}  // namespace web
