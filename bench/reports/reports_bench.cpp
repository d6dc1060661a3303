// RPTCURRENT over a large CONTACT file printed to a file, beside a bare scan
// of the same file with the same staff lookups (the store's floor for this
// report), and the cost of the stop test per printed structure.
//
//   reports_bench [--records N] [--cache DIR]
//
// Prints `name: value unit` lines. The five data files are built once into
// DIR/reports-N and reused; a benchmark never fails a build.
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "bench/support/report_register.h"
#include "data/globals.h"
#include "data/procedures.h"
#include "reports/writer.h"
#include "runtime/clock.h"
#include "runtime/printer/printer.h"
#include "runtime/screen/screen.h"
#include "runtime/term/scripted.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

void line(const char* name, double value, const char* unit) {
  std::printf("%s: %.6g %s\n", name, value, unit);
  std::fflush(stdout);
}

// A terminal that, like the real back end, asks the kernel whether input is
// waiting (a poll() with no wait on an idle descriptor).
class PollingTerm : public term::Scripted {
 public:
  PollingTerm() {
    if (::pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
  }
  ~PollingTerm() override {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  bool key_waiting() override {
    struct pollfd p = {fds_[0], POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
  }

 private:
  int fds_[2];
};

// Nanoseconds per stop test with nothing typed.
double stop_test_ns(long calls) {
  report::Report r;
  auto t0 = Clock::now();
  long stops = 0;
  for (long i = 0; i < calls; ++i) stops += report::stopped(r) ? 1 : 0;
  double ns = seconds_since(t0) * 1e9 / static_cast<double>(calls);
  if (stops != 0) std::printf("unexpected stop\n");
  return ns;
}

}  // namespace

int main(int argc, char** argv) {
  long n = 1000000;
  const std::string dir = bench::open_report_register(argc, argv, n, REPORTS_BENCH_CACHE);
  if (dir.empty()) return 0;

  PollingTerm term;
  screen::attach(&term);
  rt::set_today(dates::day_number(2026, 12, 22));
  TODAYDATE = rt::today();
  const std::string out = dir + "/PRN.OUT";

  // The floor: the same key-order read with the same staff lookup.
  auto t0 = Clock::now();
  long read = 0, qualifying = 0;
  store::set(CONTACTKEY);
  while (store::next(CONTACT) == 0) {
    STA.AGENCYCODE = CON.AGENCYCODE;
    STA.BRANCHCODE = CON.LOCATIONCODE;
    STA.INITIALS = CON.STAFFCODE;
    if (store::get(STAFF, STAFFKEY) != 0) store::clear(STAFF);
    ++read;
    qualifying += CON.NOTIFY == "Y" && CON.PRINT == "Y";
  }
  double scan_s = seconds_since(t0);
  line("contacts", static_cast<double>(read), "records");
  line("qualifying", static_cast<double>(qualifying), "records");
  line("bare_scan_s", scan_s, "s");

  std::filesystem::remove(out);
  printer::set_destination(out);
  t0 = Clock::now();
  RPTCURRENT();
  double report_s = seconds_since(t0);
  line("rptcurrent_s", report_s, "s");
  line("rptcurrent_contacts_per_s", static_cast<double>(read) / report_s, "contacts/s");
  line("rptcurrent_over_bare_scan", report_s / scan_s, "ratio");
  line("printed_mb", static_cast<double>(std::filesystem::file_size(out)) / 1e6, "MB");
  std::filesystem::remove(out);

  // The stop test runs once after each printed body structure: every
  // qualifying contact's line plus the group headings and footers.
  const long calls = 2000000;
  screen::attach(nullptr);
  double none_ns = stop_test_ns(calls);
  term::Scripted scripted;
  screen::attach(&scripted);
  double scripted_ns = stop_test_ns(calls);
  screen::attach(&term);
  double poll_ns = stop_test_ns(calls);
  screen::attach(nullptr);
  line("stop_test_ns_no_terminal", none_ns, "ns/structure");
  line("stop_test_ns_scripted", scripted_ns, "ns/structure");
  line("stop_test_ns_polling_terminal", poll_ns, "ns/structure");
  line("stop_test_share_of_report",
       100.0 * poll_ns * 1e-9 * static_cast<double>(qualifying) / report_s, "%");
  store::close_all();
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  line("peak_rss_mb", static_cast<double>(ru.ru_maxrss) / 1024, "MB");
  return 0;
}
