// tarven serve: the register, read-only, in a browser.
#include <charconv>
#include <string>

#include "cli/cli.h"
#include "cli/common.h"
#include "web/auth.h"
#include "web/server.h"

namespace cli {

// Reads the options, turns them into web::Options, refuses combinations the server must not start
// with, and hands over to web::serve, whose return value becomes the exit code. Nothing is bound
// or opened until every check has passed.
int run_serve(int argc, char** argv) {
  CLI::App app{"Serves a read-only view of the register over HTTP (HTTPS off this machine)."};
  prepare(app, "serve");
  web::Options o;
  std::string listen = o.host + ":" + std::to_string(o.port), add_user;
  app.add_option("--listen", listen, "ADDR:PORT to listen on (default 127.0.0.1:8437)");
  app.add_option("--users", o.users, "the users file: a user name and a password hash a line");
  app.add_option("--add-user", add_user,
                 "add NAME to the users file (the password is asked for twice), then exit");
  app.add_option("--tls-cert", o.tls_cert, "the server's certificate (PEM), for HTTPS");
  app.add_option("--tls-key", o.tls_key, "the certificate's private key (PEM)");
  app.add_option("--behind-proxy", o.proxy,
                 "the address of a TLS-terminating proxy in front: plain HTTP is then served, "
                 "and the client's address is taken from the proxy's X-Forwarded-For");
  app.add_option("--idle-minutes", o.idle_minutes, "a session ends after this long unused (30)")
      ->check(CLI::Range(1, 24 * 60));
  if (int rc = parse(app, argc, argv); rc >= 0) return rc;

  // Adding a user ends the command here, so the listening, certificate and proxy options are not
  // checked on this path.
  if (!add_user.empty()) {
    if (o.users.empty()) {
      say("--add-user needs --users FILE");
      return kCannotRun;
    }
    return web::add_user(o.users, add_user);
  }
  // ADDR:PORT, the address of IPv6 in brackets.
  std::size_t colon = listen.find_last_of(':');
  // The last colon divides address from port, so "::1:8437" gives "::1" and "8437". A leading
  // colon would leave an empty address and is refused too.
  if (colon == std::string::npos || colon == 0) {
    say("--listen takes ADDR:PORT, e.g. 127.0.0.1:8437");
    return kCannotRun;
  }
  o.host = listen.substr(0, colon);
  if (o.host.size() > 2 && o.host.front() == '[' && o.host.back() == ']')
    o.host = o.host.substr(1, o.host.size() - 2);
  const std::string port = listen.substr(colon + 1);
  // The whole text must be digits: "80x" stops before the end, an empty port or one too large for
  // the type sets ec. Port 0 passes and lets the system choose.
  if (auto [p, ec] = std::from_chars(port.data(), port.data() + port.size(), o.port);
      ec != std::errc{} || p != port.data() + port.size() || o.port < 0 || o.port > 65535) {
    say("--listen: not a port: " + port);
    return kCannotRun;
  }
  if (o.tls_cert.empty() != o.tls_key.empty()) {
    say("--tls-cert and --tls-key go together");
    return kCannotRun;
  }
  if (!o.tls_cert.empty() && !o.proxy.empty()) {
    say("--behind-proxy serves plain HTTP: it takes no --tls-cert");
    return kCannotRun;
  }
  // A loopback address may run with neither users nor TLS. Any other needs both a users file and
  // encryption, its own or the proxy's.
  if (!web::is_loopback(o.host)) {
    if (o.users.empty()) {
      say("off the loopback address the view needs --users FILE (tarven serve --add-user NAME)");
      return kCannotRun;
    }
    if (o.tls_cert.empty() && o.proxy.empty()) {
      say("off the loopback address the view serves HTTPS only: give --tls-cert and --tls-key, "
          "or --behind-proxy ADDR for a TLS-terminating proxy");
      return kCannotRun;
    }
  }
  if (int rc = open_to_keep_reading(
          {&kDataFiles[0], &kDataFiles[1], &kDataFiles[2], &kDataFiles[3], &kDataFiles[4]});
      rc != 0)
    return rc;
  return web::serve(o);
}

}  // namespace cli
