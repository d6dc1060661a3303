// Who may look: the users file (a name and a libsodium Argon2id password
// hash a line), sessions by a random token, the login form's CSRF tokens,
// and the slowing of failed logins. Every table here is bounded: when one
// is full its oldest entry goes.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace web {

using Clock = std::chrono::steady_clock;

// The users of a users file. load: "" or why the file cannot be used (it
// is unreadable, or a line is not "NAME HASH").
class Users {
 public:
  std::string load(const std::string& path);
  bool empty() const { return hashes_.empty(); }
  // Whether the password is the user's; an unknown user costs the same
  // time as a known one. At most two checks run at once (each takes the
  // memory Argon2id asks for).
  bool verify(const std::string& name, const std::string& password) const;

 private:
  std::map<std::string, std::string> hashes_;
  std::string dummy_;  // checked for unknown names
};

// `tarven serve --add-user NAME --users FILE`: asks for the password twice
// (on the terminal without echo, else two lines of standard input), then
// writes the file with NAME's line added or replaced (a new file beside it,
// renamed over it; mode 0600). The verb's exit status.
int add_user(const std::string& path, const std::string& name);

// A random token: 32 bytes from libsodium as 64 hexadecimal digits.
std::string random_token();
// Constant-time comparison of two tokens.
bool same_token(const std::string& a, const std::string& b);

class Sessions {
 public:
  // `now` gives the time (the clock's; a test's own).
  explicit Sessions(std::chrono::seconds idle, Clock::time_point (*now)() = Clock::now)
      : idle_(idle), now_(now) {}
  // A new session for the user: its token (for the cookie).
  std::string open(const std::string& user);
  // The live session of a token: its user and CSRF token, and it is kept
  // alive; false when there is none (ended, or idle too long: it ends).
  bool find(const std::string& token, std::string& user, std::string& csrf);
  void close(const std::string& token);

  // A token for one login form; take_login: true once for a token issued
  // within the idle time.
  std::string login_token();
  bool take_login(const std::string& token);

 private:
  struct Session {
    std::string user, csrf;
    Clock::time_point seen;
  };
  std::chrono::seconds idle_;
  Clock::time_point (*now_)();
  std::mutex mutex_;
  std::map<std::string, Session> sessions_;
  std::map<std::string, Clock::time_point> logins_;
};

// Failed logins, by a key ("user NAME", "address ADDR"): after the n-th
// failure in a row the key waits 2^(n-1) seconds (at most 5 minutes)
// before its next try is checked at all.
class Throttle {
 public:
  // 0 when a try may go ahead, else the seconds still to wait.
  std::int64_t wait(const std::string& key);
  void failed(const std::string& key);
  void succeeded(const std::string& key);

 private:
  struct Entry {
    int failures = 0;
    Clock::time_point until;
  };
  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
};

}  // namespace web
