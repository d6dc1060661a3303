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

#include "bench/support/bulk_load.h"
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

constexpr long kAgencies = 200;
constexpr long kLocations = 10;
constexpr long kBranches = kAgencies * kLocations;
constexpr long kStaffPerBranch = 5;

std::string code(long v, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*ld", width, v);
  return buf;
}

// Contact i of n: branches in key order, each with n / kBranches contacts on
// consecutive days; one in six names a staff member who does not exist; the
// flags cycle YY, YN, NY, YY so that half of the contacts qualify.
void fill_contact(long i, long n) {
  long per = std::max(1L, n / kBranches);
  long b = std::min(i / per, kBranches - 1);
  CON.AGENCYCODE = code(b / kLocations, 3);
  CON.LOCATIONCODE = code(b % kLocations, 2);
  CON.STAFFCODE = "S" + std::to_string(i % 6);
  CON.CNTCTDATE = dates::day_number(1990, 1, 1) + static_cast<std::int32_t>(i - b * per);
  CON.INFO = "Contact " + std::to_string(i) + ": called about the quarterly figures";
  static const char* kFlags[] = {"YY", "YN", "NY", "YY"};
  const char* f = kFlags[i % 4];
  CON.NOTIFY = std::string_view(f, 1);
  CON.PRINT = std::string_view(f + 1, 1);
  std::string memo;
  while (memo.size() < 1014) memo += "Notes of the contact, line by line. ";
  CON.MEMO = memo;
}

// Record numbers follow the key order here.
bool build_raw(store::File& f, const void* record, const void* memo, long n,
               const std::function<void(long)>& fill) {
  return bench::bulk_load(f, record, memo, n, fill, [](long i) { return i + 1; });
}

bool build_files(long n) {
  return build_raw(AGENCY, &AGY, nullptr, kAgencies,
                   [](long i) {
                     AGY.AGENCYCODE = code(i, 3);
                     AGY.AGENCYNAME = "Agency number " + std::to_string(i);
                     AGY.RATING = "Reliable";
                   }) &&
         build_raw(LOCATION, &LOC, nullptr, kLocations,
                   [](long i) {
                     LOC.LOCATIONCODE = code(i, 2);
                     LOC.LOCATION = "Town " + std::to_string(i);
                   }) &&
         build_raw(BRANCH, &BRA, nullptr, kBranches,
                   [](long i) {
                     BRA = BranchRecord{};
                     BRA.AGENCYCODE = code(i / kLocations, 3);
                     BRA.LOCATIONCDE = code(i % kLocations, 2);
                     BRA.TELEPHONE = "0100 " + code(i, 6);
                   }) &&
         build_raw(STAFF, &STA, nullptr, kBranches * kStaffPerBranch,
                   [](long i) {
                     long b = i / kStaffPerBranch;
                     STA.AGENCYCODE = code(b / kLocations, 3);
                     STA.BRANCHCODE = code(b % kLocations, 2);
                     STA.INITIALS = "S" + std::to_string(i % kStaffPerBranch);
                     STA.STAFFNAME = "Staff member " + std::to_string(i);
                   }) &&
         build_raw(CONTACT, &CON, CON.MEMO.c, n, [n](long i) { fill_contact(i, n); });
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
  std::string cache = REPORTS_BENCH_CACHE;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--records") == 0) n = std::atol(argv[i + 1]);
    if (std::strcmp(argv[i], "--cache") == 0) cache = argv[i + 1];
  }
  const std::string dir = cache + "/reports-" + std::to_string(n);
  store::set_directory(dir);
  if (!std::filesystem::exists(dir + "/CONTACT.DAT")) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::printf("building %ld contacts in %s\n", n, dir.c_str());
    auto t0 = Clock::now();
    bool ok = build_files(n);
    store::close_all();
    if (!ok) {
      std::printf("build failed: %s\n", store::error().c_str());
      std::filesystem::remove_all(dir);
      return 0;
    }
    line("build_s", seconds_since(t0), "s");
  }
  for (const auto& f : kDataFiles) {
    if (store::open(*f.file) != 0) {
      std::printf("cannot open %s: %s\n", f.name, store::error().c_str());
      return 0;
    }
  }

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
