// RPTCURRENT printed as PDF beside the same report printed as the plain
// stream, the renderer alone over that stream, and its peak memory for a
// quarter of the pages and for all of them.
//
//   pdf_bench [--records N] [--cache DIR]
//
// Prints `name: value unit` lines. The data files are built once into
// DIR/reports-N (shared with reports_bench) and reused.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "bench/support/report_register.h"
#include "data/globals.h"
#include "data/procedures.h"
#include "runtime/clock.h"
#include "runtime/printer/pdf.h"
#include "runtime/printer/printer.h"
#include "runtime/screen/screen.h"
#include "runtime/term/scripted.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

void line(const std::string& name, double value, const char* unit) {
  std::printf("%s: %.6g %s\n", name.c_str(), value, unit);
  std::fflush(stdout);
}

// The report printed to `destination` as the menu prints it: seconds.
double print_report(const std::string& destination) {
  printer::set_destination(destination);
  auto t0 = Clock::now();
  printer::begin_document("List of Current Contacts");
  RPTCURRENT();
  printer::end_document();
  return seconds_since(t0);
}

double cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double peak_rss_mb() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_maxrss) / 1024;
}

// In a child process: the first `pages` pages of the stream rendered, and
// the child's peak memory printed.
void render_pages_in_child(const std::string& stream, long pages, const std::string& out) {
  pid_t pid = ::fork();
  if (pid != 0) {
    ::waitpid(pid, nullptr, 0);
    return;
  }
  std::FILE* in = std::fopen(stream.c_str(), "rb");
  std::FILE* part = std::tmpfile();
  long ff = 0;
  for (int c; ff <= pages && (c = std::fgetc(in)) != EOF;) {
    std::fputc(c, part);
    ff += c == '\f';
  }
  std::fseek(part, 0, SEEK_SET);
  const double before = peak_rss_mb();
  printer::write_pdf(part, out, {});
  line("peak_rss_mb_" + std::to_string(pages) + "_pages", peak_rss_mb(), "MB");
  line("rss_growth_mb_" + std::to_string(pages) + "_pages", peak_rss_mb() - before, "MB");
  std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  long n = 100000;
  const std::string dir = bench::open_report_register(argc, argv, n, REPORTS_BENCH_CACHE);
  if (dir.empty()) return 0;
  term::Scripted term;
  screen::attach(&term);
  rt::set_today(dates::day_number(2026, 12, 22));
  TODAYDATE = rt::today();

  const std::string stream = dir + "/PRN.OUT", pdf = dir + "/PRN.pdf";
  std::filesystem::remove(stream);
  const double plain_s = print_report(stream);
  const long pages = PAGENUMBER;
  const double pdf_s = print_report("pdf:" + pdf);
  line("contacts", static_cast<double>(n), "records");
  line("pages", static_cast<double>(pages), "pages");
  line("stream_report_s", plain_s, "s");
  line("pdf_report_s", pdf_s, "s");
  line("pdf_over_stream", pdf_s / plain_s, "ratio");
  line("stream_pages_per_s", static_cast<double>(pages) / plain_s, "pages/s");
  line("pdf_report_pages_per_s", static_cast<double>(pages) / pdf_s, "pages/s");

  // The renderer alone over the stream just printed, best of three, in
  // wall-clock time and in CPU time (steadier on a shared machine).
  double render_s = 1e9, render_cpu_s = 1e9;
  for (int run = 0; run < 3; ++run) {
    std::FILE* in = std::fopen(stream.c_str(), "rb");
    auto t0 = Clock::now();
    const double cpu0 = cpu_seconds();
    std::string why = printer::write_pdf(in, pdf, {});
    render_cpu_s = std::min(render_cpu_s, cpu_seconds() - cpu0);
    render_s = std::min(render_s, seconds_since(t0));
    std::fclose(in);
    if (!why.empty()) std::printf("render failed: %s\n", why.c_str());
  }
  line("render_s", render_s, "s");
  line("render_pages_per_s", static_cast<double>(pages) / render_s, "pages/s");
  line("render_cpu_s", render_cpu_s, "s");
  line("render_pages_per_cpu_s", static_cast<double>(pages) / render_cpu_s, "pages/s");
  line("pdf_mb", static_cast<double>(std::filesystem::file_size(pdf)) / 1e6, "MB");
  line("stream_mb", static_cast<double>(std::filesystem::file_size(stream)) / 1e6, "MB");

  // Memory against the number of pages: a quarter, then all of them.
  render_pages_in_child(stream, pages / 4, pdf);
  render_pages_in_child(stream, pages, pdf);
  std::filesystem::remove(stream);
  std::filesystem::remove(pdf);
  store::close_all();
  return 0;
}
