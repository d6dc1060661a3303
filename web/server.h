// The web view's HTTP server: its routes, its limits and its guard.
#pragma once

#include <string>

namespace web {

struct Options {
  std::string host = "127.0.0.1";
  int port = 8437;    // 0: any free port (the one taken is said)
  std::string users;  // users file; "" for none (loopback only)
  std::string tls_cert, tls_key;
  std::string proxy;      // the TLS-terminating proxy's address, or ""
  int idle_minutes = 30;  // a session ends after this long unused
};

// True for an address of this machine's loopback (127.0.0.0/8, ::1,
// localhost).
bool is_loopback(const std::string& host);

// Serves the open data files until SIGINT, SIGTERM or SIGHUP; says on
// stderr where it listens ("tarven serve: listening on http://HOST:PORT/").
// The verb's exit status: 0 after a signal, 2 when it cannot start.
int serve(const Options& options);

}  // namespace web
