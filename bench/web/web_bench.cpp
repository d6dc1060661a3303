// The web view at a million contacts, each figure beside its reference
// from the same run: the real `tarven serve` over the register the report
// benchmarks build, asked by HTTP clients on the loopback address.
//
//   web_bench [--records N] [--cache DIR] [--pdf-records M]
//
// Prints `name: value unit` lines. Targets: agency_page_p50_ms <= 10 (the
// agency's page with its first 50 contacts, which on the loopback address
// is the server's time and little more); search_ratio <= 1.2 (the search
// page beside `tarven search` of the same text); pdf_ratio <= 1.2 (the
// current-contacts report as PDF beside `tarven pdf` of the printed
// stream, at M contacts, 100,000 by default); paging_p99_ms <= 50 (50
// clients at once paging through the agencies).
#include <fcntl.h>
#include <httplib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/report_register.h"
#include "bench/support/run.h"
#include "data/globals.h"
#include "data/procedures.h"
#include "runtime/clock.h"
#include "runtime/printer/printer.h"
#include "runtime/store/store.h"

namespace {
using Clock = std::chrono::steady_clock;

void line(const char* name, double value, const char* unit = "") {
  std::printf("%s: %.3f%s%s\n", name, value, *unit ? " " : "", unit);
  std::fflush(stdout);
}

double since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Runs a program with its output to /dev/null: seconds taken.
double run(const std::vector<std::string>& args) { return bench::run(args).seconds; }

// Text as a URL query value.
std::string query(const std::string& text) {
  std::string out;
  for (unsigned char ch : text) {
    if (std::isalnum(ch)) {
      out += static_cast<char>(ch);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", ch);
      out += hex;
    }
  }
  return out;
}

double best_of(int times, const std::function<double()>& once) {
  double b = once();
  for (int i = 1; i < times; ++i) b = std::min(b, once());
  return b;
}

// `tarven --data-dir DIR serve` on a free port: its pid and port, once it
// listens; pid -1 when it did not start.
struct Server {
  pid_t pid = -1;
  int port = 0;
};
Server start_server(const std::string& dir) {
  int out[2];
  if (::pipe(out) != 0) return {};
  Server s;
  s.pid = fork();
  if (s.pid == 0) {
    ::dup2(out[1], 2);
    ::close(out[0]);
    ::execl(TARVEN_PATH, TARVEN_PATH, "--data-dir", dir.c_str(), "serve", "--listen", "127.0.0.1:0",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  std::string said;
  char buf[256];
  for (ssize_t got; (got = ::read(out[0], buf, sizeof buf)) > 0;) {
    said.append(buf, static_cast<std::size_t>(got));
    std::size_t at = said.find("127.0.0.1:");
    if (at != std::string::npos && said.find('/', at) != std::string::npos) {
      s.port = std::stoi(said.substr(at + 10));
      break;
    }
  }
  ::close(out[0]);
  if (s.port == 0) {
    ::kill(s.pid, SIGTERM);
    ::waitpid(s.pid, nullptr, 0);
    s.pid = -1;
  }
  return s;
}
void stop_server(Server& s) {
  if (s.pid < 0) return;
  ::kill(s.pid, SIGTERM);
  ::waitpid(s.pid, nullptr, 0);
  s.pid = -1;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// The seconds a GET takes on a connection kept open; -1 on a failure.
double timed_get(httplib::Client& c, const std::string& path, std::size_t* bytes = nullptr) {
  auto t0 = Clock::now();
  auto res = c.Get(path.c_str());
  if (!res || res->status != 200) return -1;
  if (bytes) *bytes = res->body.size();
  return since(t0);
}

// The current-contacts report printed to a file, as the report menu prints
// it, from the open files: seconds taken.
double print_current(const std::string& stream) {
  ::unlink(stream.c_str());
  auto t0 = Clock::now();
  TODAYDATE = rt::today();
  printer::set_destination(stream);
  printer::begin_document("List of Current Contacts");
  RPTCURRENT();
  printer::end_document();
  return since(t0);
}

// Beside a writer, as the screens write: a page when nothing changed, the
// first page after a write (the server takes its copies anew first) beside
// a plain copy of the five files, and the longest a write waits while the
// copies are taken beside a write with no reader.
void renewing(const std::string& dir, httplib::Client& c) {
  std::vector<double> still;
  still.reserve(100);
  for (int i = 0; i < 100; ++i) still.push_back(timed_get(c, "/agency?code=001") * 1000);
  const std::string plain = dir + "/plain-copy";
  std::filesystem::create_directory(plain);
  const double plain_s = best_of(3, [&] {
    auto t0 = Clock::now();
    for (const DataFile& f : kDataFiles)
      std::filesystem::copy_file(dir + "/" + f.file->decl().file_name,
                                 plain + "/" + f.file->decl().file_name,
                                 std::filesystem::copy_options::overwrite_existing);
    return since(t0);
  });
  std::filesystem::remove_all(plain);
  // What a request adds when nothing changed: asking whether it did.
  std::vector<store::File*> all;
  for (const DataFile& f : kDataFiles) all.push_back(f.file);
  if (store::open_copies(all) != 0) return;
  constexpr int kAsks = 10000;
  auto t0 = Clock::now();
  int outdated = 0;
  for (int i = 0; i < kAsks; ++i) outdated += store::outdated(all);
  const double ask_us = since(t0) * 1e6 / kAsks;
  store::close_all();
  if (outdated != 0 || store::open(CONTACT) != 0) return;
  store::set(CONTACT);
  store::next(CONTACT);
  auto timed_put = [] {
    auto began = Clock::now();
    store::put(CONTACT);
    return since(began) * 1000;
  };
  std::vector<double> idle, renewed;
  for (int i = 0; i < 20; ++i) idle.push_back(timed_put());
  for (int i = 0; i < 5; ++i) {
    timed_put();
    renewed.push_back(timed_get(c, "/agency?code=001") * 1000);
  }
  // Writes while a request takes the copies anew.
  double longest = 0;
  int writes = 0;
  for (int i = 0; i < 5; ++i) {
    timed_put();
    std::atomic<bool> done{false};
    std::thread reader([&] {
      timed_get(c, "/agency?code=001");
      done = true;
    });
    // At an operator's pace: a copy overtaken by a commit is taken again.
    while (!done) {
      longest = std::max(longest, timed_put());
      ++writes;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    reader.join();
  }
  store::close(CONTACT);
  line("outdated_check_us", ask_us, "us");
  line("unchanged_page_p50_ms", percentile(still, 0.5), "ms");
  line("unchanged_page_p99_ms", percentile(still, 0.99), "ms");
  line("renewed_page_p50_ms", percentile(renewed, 0.5), "ms");
  line("plain_copy_of_files_ms", plain_s * 1000, "ms");
  line("write_idle_max_ms", *std::max_element(idle.begin(), idle.end()), "ms");
  line("write_while_renewing_max_ms", longest, "ms");
  line("writes_while_renewing", writes);
}

}  // namespace

int main(int argc, char** argv) {
  if (!bench::files_not_server("web_bench")) return 2;
  long pdf_n = 100000;
  std::vector<char*> rest = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--pdf-records") == 0 && i + 1 < argc)
      pdf_n = std::atol(argv[++i]);
    else
      rest.push_back(argv[i]);
  }
  int rest_argc = static_cast<int>(rest.size());
  const std::string tarven = TARVEN_PATH;

  // The current-contacts report: printed here, made a PDF by `tarven pdf`,
  // and fetched from the server, on the smaller register.
  {
    long n = pdf_n;
    std::vector<char*> args = {argv[0], const_cast<char*>("--records"), nullptr};
    std::string count = std::to_string(pdf_n);
    args[2] = count.data();
    const std::string dir = bench::open_report_register(3, args.data(), n, WEB_BENCH_CACHE);
    if (dir.empty()) return 0;
    const std::string stream = dir + "/current.prn", pdf = dir + "/current.pdf";
    const double print_s = print_current(stream);
    store::close_all();
    const double render_s = best_of(2, [&] { return run({tarven, "pdf", stream, "-o", pdf}); });
    Server s = start_server(dir);
    if (s.pid < 0) {
      std::printf("the server did not start\n");
      return 0;
    }
    httplib::Client c("127.0.0.1", s.port);
    c.set_read_timeout(600);
    std::size_t bytes = 0;
    const double web_s = best_of(2, [&] { return timed_get(c, "/reports/current.pdf", &bytes); });
    renewing(dir, c);
    stop_server(s);
    line("pdf_records", static_cast<double>(pdf_n));
    line("pdf_bytes", static_cast<double>(bytes));
    line("print_stream_s", print_s, "s");
    line("tarven_pdf_s", render_s, "s");
    line("web_pdf_s", web_s, "s");
    line("pdf_ratio", web_s / render_s);
    line("pdf_ratio_to_print_and_pdf", web_s / (print_s + render_s));
  }

  long n = 1000000;
  const std::string dir = bench::open_report_register(rest_argc, rest.data(), n, WEB_BENCH_CACHE);
  if (dir.empty()) return 0;
  store::close_all();
  line("records", static_cast<double>(n));

  // One contact's text: every contact is read, one is found.
  const std::string text = "Contact " + std::to_string(n / 2) + ":";
  const double cli_search_s = best_of(3, [&] {
    return run({tarven, "--data-dir", dir, "search", text});
  });

  Server s = start_server(dir);
  if (s.pid < 0) {
    std::printf("the server did not start\n");
    return 0;
  }
  {
    httplib::Client c("127.0.0.1", s.port);
    c.set_keep_alive(true);
    c.set_read_timeout(120);
    const double web_search_s =
        best_of(3, [&] { return timed_get(c, "/search?q=" + query(text)); });
    line("tarven_search_s", cli_search_s, "s");
    line("web_search_s", web_search_s, "s");
    line("search_ratio", web_search_s / cli_search_s);

    std::vector<double> agency;
    for (int i = 0; i < 200; ++i) {
      char code[8];
      std::snprintf(code, sizeof code, "%03d", (i * 37) % 200);
      agency.push_back(timed_get(c, std::string("/agency?code=") + code) * 1000);
    }
    line("agency_page_p50_ms", percentile(agency, 0.5), "ms");
    line("agency_page_p99_ms", percentile(agency, 0.99), "ms");
    const double older = timed_get(c, "/agency?code=100&before=80000&branch=05") * 1000;
    line("agency_older_page_ms", older, "ms");
  }

  // 50 clients at once, each paging through the agencies from the first.
  constexpr int kClients = 50, kRequests = 40;
  std::vector<std::vector<double>> times(kClients);
  std::vector<std::thread> clients;
  clients.reserve(kClients);
  for (int k = 0; k < kClients; ++k)
    clients.emplace_back([&, k] {
      httplib::Client c("127.0.0.1", s.port);
      c.set_keep_alive(true);
      std::string after;
      for (int r = 0; r < kRequests; ++r) {
        std::string path = "/agencies" + (after.empty() ? "" : "?after=" + after);
        auto t0 = Clock::now();
        auto res = c.Get(path.c_str());
        times[k].push_back(since(t0) * 1000);
        if (!res || res->status != 200) {
          times[k].back() = 1e9;
          after.clear();
          continue;
        }
        std::size_t at = res->body.rfind("&amp;after=");
        after = at == std::string::npos ? "" : res->body.substr(at + 11, 3);
      }
    });
  for (std::thread& t : clients) t.join();
  std::vector<double> all;
  for (const auto& v : times) all.insert(all.end(), v.begin(), v.end());
  line("paging_requests", static_cast<double>(all.size()));
  line("paging_p50_ms", percentile(all, 0.5), "ms");
  line("paging_p99_ms", percentile(all, 0.99), "ms");
  stop_server(s);
  return 0;
}
