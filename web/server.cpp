/*
 * Runs the HTTP server: it sets the limits, binds the socket, registers the routes and serves
 * until a stop signal arrives. A request first passes the pre-routing check, which bounds its
 * headers and, when a users file was given, demands a session; then a handler builds a Page or a
 * Download, sent by send_page or send_file. Errors and exceptions end in the same page layout. One
 * Context, shared by reference with the handlers on all worker threads, holds the users, sessions
 * and login throttle, so it must outlive the server.
 */
#include "web/server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cli/text.h"
#include "data/globals.h"
#include "web/auth.h"
#include "web/files.h"
#include "web/html.h"
#include "web/pages.h"
#include "web/templates.h"

namespace web {
namespace {

namespace mu = kainjow::mustache;

// Bounds: the workers that serve connections, the request body, and how
// long a client may take.
constexpr std::size_t kWorkers = 64;
constexpr std::size_t kMaxBody = 64 * 1024;
constexpr std::size_t kMaxHeaders = 100;
constexpr std::size_t kMaxHeaderBytes = 32 * 1024;
constexpr int kReadTimeoutSeconds = 5;
constexpr int kWriteTimeoutSeconds = 10;
constexpr int kKeepAliveSeconds = 2;
// A connection that has sent nothing waits in the kernel this long before
// it is handed to a worker, so idle connections do not hold the workers.
constexpr int kDeferAcceptSeconds = 30;
// Login sets, session_of reads and logout clears the cookie under this one name.
constexpr const char* kCookie = "tarven_session";

struct Context {
  const Options& options;
  Users users;
  bool guarded = false;  // users file given: every page needs a session
  Sessions sessions;
  Throttle throttle;
  // Keeps a reference to the options, so the caller's Options must live as long as the Context;
  // serve() holds both for its whole run.
  explicit Context(const Options& o) : options(o), sessions(std::chrono::minutes(o.idle_minutes)) {}
};

// The value of the request's cookie `name`, "" when none.
std::string cookie(const httplib::Request& req, const char* name) {
  const std::string header = req.get_header_value("Cookie");
  const std::string want = std::string(name) + "=";
  std::size_t at = 0;
  while (at < header.size()) {
    std::size_t end = header.find(';', at);
    if (end == std::string::npos) end = header.size();
    std::size_t start = header.find_first_not_of(' ', at);
    // With "a=1; tarven_session=X" the second round has at = 4 and start = 5, past the blank. The
    // "=" in want keeps a longer name with the same beginning from matching, and start < end
    // rejects a blank piece, where start is npos or lies in a later piece.
    if (start < end && header.compare(start, want.size(), want) == 0)
      return header.substr(start + want.size(), end - start - want.size());
    at = end + 1;
  }
  return "";
}

// The client's address: the proxy's forwarded one when the request came
// from the proxy, else the connection's.
std::string client_address(const Context& c, const httplib::Request& req) {
  if (c.options.proxy.empty() || req.remote_addr != c.options.proxy) return req.remote_addr;
  std::string forwarded = req.get_header_value("X-Forwarded-For");
  // Each proxy appends the address it saw, so only the last entry comes from the proxy in front;
  // earlier ones are whatever the client sent. "a, b" gives "b". A missing or blank header falls
  // back to the connection's address.
  std::size_t comma = forwarded.find_last_of(',');
  std::string last = comma == std::string::npos ? forwarded : forwarded.substr(comma + 1);
  std::size_t a = last.find_first_not_of(' '), b = last.find_last_not_of(' ');
  return a == std::string::npos ? req.remote_addr : last.substr(a, b - a + 1);
}

struct Who {
  std::string user, csrf;
  bool in = false;
};
// Without a users file no session is ever looked up and `in` stays false. user and csrf mean
// something only when `in` is true.
Who session_of(Context& c, const httplib::Request& req) {
  Who w;
  if (!c.guarded) return w;
  std::string token = cookie(req, kCookie);
  if (!token.empty()) w.in = c.sessions.find(token, w.user, w.csrf);
  return w;
}

// The returned function refers to the request and must not outlive it; the handlers use it before
// they return. A missing parameter reads as "", the same as an empty one.
Param params_of(const httplib::Request& req) {
  return [&req](const char* name) {
    return req.has_param(name) ? req.get_param_value(name) : std::string();
  };
}

// Puts the page's body into the common layout and sets the status. It looks the session up again
// itself, so callers need not pass it on, and error pages also show who is logged in.
void send_page(Context& c, const httplib::Request& req, httplib::Response& res, const Page& page,
               bool menu = true) {
  Who who = session_of(c, req);
  mu::data d;
  d.set("title", page.title);
  d.set("body", page.body);
  d.set("menu", menu);
  if (who.in) {
    d.set("user", who.user);
    // The session's token goes into the page so that its logout form can send it back; /logout
    // refuses a post without it.
    d.set("csrf", who.csrf);
  }
  res.status = page.status;
  res.set_content(render(templates::kLayout, d), "text/html; charset=utf-8");
}

void send_login(Context& c, const httplib::Request& req, httplib::Response& res, int status,
                const std::string& message, const std::string& user = "") {
  mu::data d;
  // Each showing of the form gets a token from login_token(), which the post to /login must bring
  // back to take_login. A refused login therefore comes back with a usable form.
  d.set("csrf", c.sessions.login_token());
  if (!message.empty()) d.set("message", message);
  d.set("user", user);
  send_page(c, req, res, {status, "Log in", render(templates::kLogin, d)}, false);
}

// Takes over d.file, which must be open: the library calls the last lambda when the response is
// done, whether it succeeded or not, and that closes the file. The caller must not close it.
void send_file(httplib::Response& res, const Download& d) {
  std::FILE* f = d.file;
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  res.set_header("Content-Disposition", "attachment; filename=\"" + d.name + "\"");
  res.set_content_provider(
      static_cast<std::size_t>(size < 0 ? 0 : size), d.type,
      [f](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        // The library calls again with the next offset until the full size is sent: 150000 bytes
        // go out as 65536, 65536 and 18928. pread takes its position from the offset, so the seek
        // to the end above needs no rewind. A read error or an early end returns false, which
        // breaks off the response.
        char buf[64 * 1024];
        const std::size_t n = length < sizeof buf ? length : sizeof buf;
        const ssize_t got = ::pread(::fileno(f), buf, n, static_cast<off_t>(offset));
        if (got <= 0) return false;
        return sink.write(buf, static_cast<std::size_t>(got));
      },
      [f](bool) { std::fclose(f); });
}

// Every data file as its download is named ("agency", ...), from the table
// of the files.
std::vector<std::string> download_names() {
  std::vector<std::string> names;
  for (const DataFile& f : kDataFiles) {
    std::string name = f.name;
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    names.push_back(name);
  }
  return names;
}

// The downloads page's list: each file with its two links.
mu::list download_list() {
  mu::list files;
  // Links and route are both built from download_names(), so a file added to the table gets a link
  // and a matching route together.
  for (const std::string& name : download_names())
    files.push_back(mu::object{{"name", name},
                               {"csv", "/downloads/" + name + ".csv"},
                               {"jsonl", "/downloads/" + name + ".jsonl"}});
  return files;
}

// The route of a download: "/downloads/(agency|...)\.(csv|jsonl)".
std::string download_route() {
  std::string any;
  // The separator goes before every name but the first. Names enter the regular expression as they
  // are, so they must hold no characters special to it. The handler reads the name as matches[1]
  // and the format as matches[2].
  for (const std::string& name : download_names()) any += (any.empty() ? "" : "|") + name;
  return "/downloads/(" + any + R"()\.(csv|jsonl))";
}

// Registers all handlers; must run before the server listens. The lambdas keep a reference to c.
void routes(httplib::Server& svr, Context& c) {
  svr.set_default_headers({{"Content-Security-Policy", "default-src 'self'"},
                           {"X-Content-Type-Options", "nosniff"},
                           {"Referrer-Policy", "same-origin"},
                           {"Cache-Control", "no-store"}});
  svr.set_pre_routing_handler([&c](const httplib::Request& req, httplib::Response& res) {
    // The library bounds each header line, not their number.
    std::size_t header_bytes = 0;
    // The 4 stands for the ": " and the line end of each header: "Host" with "localhost" counts 4
    // + 9 + 4 = 17 bytes.
    for (const auto& [name, value] : req.headers) header_bytes += name.size() + value.size() + 4;
    if (req.headers.size() > kMaxHeaders || header_bytes > kMaxHeaderBytes) {
      res.status = 431;
      res.set_content("The request's headers are too large.\n", "text/plain; charset=utf-8");
      res.set_header("Connection", "close");
      return httplib::Server::HandlerResponse::Handled;
    }
    // /login must stay reachable without a session, or its redirect would lead back to itself; the
    // stylesheet is needed to show it.
    if (!c.guarded || req.path == "/login" || req.path == "/style.css")
      return httplib::Server::HandlerResponse::Unhandled;
    if (session_of(c, req).in) return httplib::Server::HandlerResponse::Unhandled;
    // A reading request can be sent to the login form. A 303 would turn a post into a GET and drop
    // its data, so other methods get a plain 403.
    if (req.method == "GET" || req.method == "HEAD") {
      res.set_redirect("/login", 303);
    } else {
      res.status = 403;
      res.set_content("Log in first.\n", "text/plain; charset=utf-8");
    }
    return httplib::Server::HandlerResponse::Handled;
  });
  svr.set_error_handler([&c](const httplib::Request& req, httplib::Response& res) {
    // A handler that already wrote its own error page, such as the 400 for a bad date, keeps it;
    // only bare statuses get a page here.
    if (!res.body.empty() || res.status == 303) return;
    const int status = res.status;
    const char* what = status == 404   ? "There is no such page."
                       : status == 413 ? "The request is too large."
                       : status == 400 ? "The request was not understood."
                                       : "The request could not be served.";
    send_page(c, req, res, message_page(status, "Not served", what));
    res.status = status;
  });
  svr.set_exception_handler(
      [&c](const httplib::Request& req, httplib::Response& res, const std::exception_ptr& e) {
        // Rethrowing is the way to tell the exception types apart. Only Unavailable shows its
        // reason to the reader and logs it; anything else falls through to a general 500 without
        // details.
        try {
          std::rethrow_exception(e);
        } catch (const Unavailable& u) {
          std::fprintf(stderr, "tarven serve: %s\n", u.what());
          send_page(c, req, res,
                    message_page(503, "Not served",
                                 std::string("The register cannot be read now: ") + u.what()));
          return;
        } catch (...) {
        }
        send_page(c, req, res, message_page(500, "Not served", "The request could not be served."));
      });

  svr.Get("/style.css", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(templates::kStylesheet, "text/css; charset=utf-8");
  });
  svr.Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/agencies", 303);
  });
  using PageFn = Page (*)(const Param&);
  const std::pair<const char*, PageFn> pages[] = {{"/agencies", agencies_page},
                                                  {"/agency", agency_page},
                                                  {"/contact", contact_page},
                                                  {"/search", search_page},
                                                  {"/stale", stale_page}};
  // fn is copied into each lambda by an init-capture, since the loop's binding is gone when a
  // request arrives.
  for (const auto& [path, fn] : pages)
    svr.Get(path, [&c, fn = fn](const httplib::Request& req, httplib::Response& res) {
      // The page is built before anything is sent, so an Unavailable thrown by its Reading still
      // reaches the exception handler with the response untouched.
      send_page(c, req, res, fn(params_of(req)));
    });
  svr.Get("/reports", [&c](const httplib::Request& req, httplib::Response& res) {
    mu::data d;
    d.set("from", "");
    send_page(c, req, res, {200, "Reports", render(templates::kReports, d)});
  });
  svr.Get(R"(/reports/(agencies|current|since)\.pdf)", [&c](const httplib::Request& req,
                                                            httplib::Response& res) {
    std::int32_t from = 0;
    // Only the "since" report takes a date; for the other two `from` stays 0 and a given parameter
    // is ignored.
    if (req.matches[1] == "since" && !cli::read_date(params_of(req)("from"), from)) {
      send_page(c, req, res,
                message_page(400, "Reports", "A date is written as 2026-12-22 or 22/12/26."));
      return;
    }
    Download d = report_pdf(req.matches[1], from);
    // A null file means the report failed, and why holds the reason. Otherwise send_file takes the
    // file over.
    if (!d.file) return send_page(c, req, res, message_page(500, "Reports", d.why));
    send_file(res, d);
  });
  svr.Get("/downloads", [&c](const httplib::Request& req, httplib::Response& res) {
    mu::data d;
    d.set("files", download_list());
    send_page(c, req, res, {200, "Downloads", render(templates::kDownloads, d)});
  });
  svr.Get(download_route(), [&c](const httplib::Request& req, httplib::Response& res) {
    Download d = export_download(req.matches[1], req.matches[2]);
    if (!d.file) return send_page(c, req, res, message_page(500, "Downloads", d.why));
    send_file(res, d);
  });

  // Without a users file there are no accounts, so /login and /logout do not exist and answer 404.
  if (!c.guarded) return;
  svr.Get("/login", [&c](const httplib::Request& req, httplib::Response& res) {
    send_login(c, req, res, 200, "");
  });
  svr.Post("/login", [&c](const httplib::Request& req, httplib::Response& res) {
    Param p = params_of(req);
    const std::string user = p("user");
    // The form's token is checked before the throttle and the password, so an expired form does
    // not count as a failed login.
    if (!c.sessions.take_login(p("csrf")))
      return send_login(c, req, res, 403, "The form had expired. Please log in again.", user);
    // The prefixes keep the two kinds of key apart in the one throttle, even when a user name
    // looks like an address.
    const std::string by_user = "user " + user, by_address = "address " + client_address(c, req);
    // The longer of the two waits counts: 0 for the user and 30 for the address gives 30. While it
    // runs the password is not verified at all, so even the right one is refused.
    if (std::int64_t wait = std::max(c.throttle.wait(by_user), c.throttle.wait(by_address));
        wait > 0)
      return send_login(
          c, req, res, 429,
          "Too many failed logins. Try again in " + std::to_string(wait) + " seconds.", user);
    if (!c.users.verify(user, p("password"))) {
      c.throttle.failed(by_user);
      c.throttle.failed(by_address);
      return send_login(c, req, res, 401, "Wrong user name or password.", user);
    }
    c.throttle.succeeded(by_user);
    c.throttle.succeeded(by_address);
    // HttpOnly keeps scripts from reading the token, Secure keeps it off plain HTTP, and
    // SameSite=Strict keeps other sites' requests from carrying it.
    res.set_header("Set-Cookie", std::string(kCookie) + "=" + c.sessions.open(user) +
                                     "; Path=/; HttpOnly; Secure; SameSite=Strict");
    res.set_redirect("/agencies", 303);
  });
  svr.Post("/logout", [&c](const httplib::Request& req, httplib::Response& res) {
    Who who = session_of(c, req);
    // who.in must be tested first: without a session csrf is empty, and a form without a token
    // would be compared with an empty string.
    if (!who.in || !same_token(params_of(req)("csrf"), who.csrf)) {
      res.status = 403;
      res.set_content("The form had expired.\n", "text/plain; charset=utf-8");
      return;
    }
    // The session is closed on the server as well, so a kept copy of the cookie no longer opens
    // it.
    c.sessions.close(cookie(req, kCookie));
    // The path must be the one used at login, or the browser would treat this as another cookie
    // and keep the old one.
    res.set_header("Set-Cookie", std::string(kCookie) +
                                     "=; Path=/; Max-Age=0; HttpOnly; Secure; SameSite=Strict");
    res.set_redirect("/login", 303);
  });
}

// The listening socket, for the backlog set after the library's listen().
int g_listening = -1;
// Connections waiting to be accepted (those that sent nothing wait here).
constexpr int kBacklog = 1024;

// The library calls this for a new socket before binding it. If it tries several addresses,
// g_listening ends as the last one tried, which is the bound one on success.
void socket_options(socket_t sock) {
  g_listening = sock;
  int yes = 1;
  ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  // A response goes out in several writes (head, body): without this the
  // client's delayed acknowledgement holds each one back 40 ms. Accepted
  // connections inherit it.
  ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  int defer = kDeferAcceptSeconds;
  ::setsockopt(sock, IPPROTO_TCP, TCP_DEFER_ACCEPT, &defer, sizeof defer);
}

}  // namespace

bool is_loopback(const std::string& host) {
  // Names are not resolved: any other than "localhost" fails inet_pton and counts as not loopback.
  if (host == "localhost" || host == "::1") return true;
  in_addr a{};
  // The top byte decides, so the whole 127 block counts: 0x7F000001 >> 24 is 0x7F, which is 127.
  return ::inet_pton(AF_INET, host.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

// Blocks until the server stops. Returns 2 when it could not start and 0 after it has served.
// Context is declared before the server so that it is destroyed after it.
int serve(const Options& o) {
  Context c(o);
  if (!o.users.empty()) {
    if (std::string why = c.users.load(o.users); !why.empty()) {
      std::fprintf(stderr, "tarven serve: %s\n", why.c_str());
      return 2;
    }
    // Set only after the users have loaded, and before routes() reads it to decide whether to
    // register the login.
    c.guarded = true;
  }
  std::unique_ptr<httplib::Server> svr;
  if (!o.tls_cert.empty())
    svr = std::make_unique<httplib::SSLServer>(o.tls_cert.c_str(), o.tls_key.c_str());
  else
    svr = std::make_unique<httplib::Server>();
  // The SSL server reports an unusable certificate or key only here, not from its constructor.
  if (!svr->is_valid()) {
    std::fprintf(stderr, "tarven serve: the certificate or its key cannot be used\n");
    return 2;
  }
  // From here on each way out must call end_scratch(); the earlier failures return before there is
  // anything to end.
  if (std::string why = start_scratch(); !why.empty()) {
    std::fprintf(stderr, "tarven serve: %s\n", why.c_str());
    return 2;
  }
  // The library owns the pool it gets from this function and deletes it.
  svr->new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
  svr->set_socket_options(socket_options);
  svr->set_payload_max_length(kMaxBody);
  svr->set_read_timeout(kReadTimeoutSeconds);
  svr->set_write_timeout(kWriteTimeoutSeconds);
  svr->set_keep_alive_timeout(kKeepAliveSeconds);
  svr->set_keep_alive_max_count(100);
  routes(*svr, c);

  // The stop signals are taken by a thread of their own, which stops the
  // server; every other thread has them blocked.
  sigset_t stops;
  sigemptyset(&stops);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, s);
  // A new thread inherits the mask of its creator, so this must come before the stopper and the
  // library's workers start. sigwait also needs the signals blocked.
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  int port = o.port;
  if (port == 0) {
    // The system picks the port and it is returned, negative on failure; the message below prints
    // this port, not the 0 asked for.
    port = svr->bind_to_any_port(o.host);
  } else if (!svr->bind_to_port(o.host, port)) {
    port = -1;
  }
  // The library listens with a backlog of 5, too few for connections held
  // in the kernel until they send something; listen() again sets it.
  if (port >= 0 && g_listening >= 0) ::listen(g_listening, kBacklog);
  if (port < 0) {
    std::fprintf(stderr, "tarven serve: cannot listen on %s:%d\n", o.host.c_str(), o.port);
    end_scratch();
    return 2;
  }
  // An IPv6 address needs brackets in a URL, or its colons would run into the port.
  const bool v6 = o.host.find(':') != std::string::npos;
  std::fprintf(stderr, "tarven serve: listening on %s://%s%s%s:%d/\n",
               o.tls_cert.empty() ? "http" : "https", v6 ? "[" : "", o.host.c_str(), v6 ? "]" : "",
               port);
  std::fflush(stderr);
  // The lambda refers to locals of serve(), so the thread must be joined before they go.
  std::thread stopper([&] {
    int sig = 0;
    sigwait(&stops, &sig);
    svr->stop();
  });
  svr->listen_after_bind();
  // Listening ended by itself (not by a signal): wake the stopper.
  ::kill(::getpid(), SIGTERM);
  // When a signal ended the serving, the SIGTERM just sent is not needed and stays pending, since
  // it is blocked in this thread. The join lets stop() finish before the server is destroyed.
  stopper.join();
  end_scratch();
  return 0;
}

}  // namespace web
