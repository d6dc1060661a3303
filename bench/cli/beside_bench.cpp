// The screens' add beside the commands that only read, at a million
// contacts with memos: this program holds the five files as the screens
// hold them and adds a contact (durably, as the contact form does) every
// --every ms while `tarven backup` and then `tarven export contact` run
// beside it as processes of their own, reading the files from a snapshot.
//
//   beside_bench [--records N] [--cache DIR] [--every MS] [--runs R]
//
// Prints `name: value unit` lines: add_ms_alone_median / _max (nothing
// beside), and for backup and export: add_ms_during_<verb>_median / _max
// and adds_during_<verb> (every add made while the command ran, over R runs
// each started at another moment of the adds), <verb>_beside_s (the files
// held: read from a snapshot) beside <verb>_alone_s (not held: read in
// place) and their ratio, <verb>_status (0), and
// add_lock_wait_ms_during_<verb>_max: the part of an add spent waiting for
// the command's lock (the rest is the add's own writes and syncs, slowed by
// the command's on the same disk). Target: every add_ms_during_*_max at
// most 100.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/bulk_load.h"
#include "bench/support/run.h"
#include "data/globals.h"
#include "tests/support/fault.h"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void line(const std::string& name, double value, const char* unit = "") {
  std::printf("%s: %.3f%s%s\n", name.c_str(), value, *unit ? " " : "", unit);
  std::fflush(stdout);
}

pid_t start(const std::vector<std::string>& args) {
  pid_t pid = ::fork();
  if (pid == 0) {
    FILE* null = std::fopen("/dev/null", "w");
    ::dup2(fileno(null), 1);
    ::dup2(fileno(null), 2);
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

int status_of(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

double run_alone(const std::vector<std::string>& args, int& status) {
  const auto t0 = Clock::now();
  pid_t pid = start(args);
  int st = 0;
  ::waitpid(pid, &st, 0);
  status = status_of(st);
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

std::vector<std::int32_t> g_added;  // record numbers of the contacts added
double g_waited_ms = 0;             // of the last add, waiting for a lock

// One durable add of a new contact, as the contact form makes it: its ms.
double add_one() {
  static std::int32_t date = 2000000;
  CON = ContactRecord{};
  CON.AGENCYCODE = "ZZZ";
  CON.LOCATIONCODE = "99";
  CON.CNTCTDATE = ++date;
  CON.INFO = "Added beside a command";
  CON.NOTIFY = "N";
  CON.PRINT = "N";
  CON.MEMO = std::string(1014, 'x');
  const long long slept = store::fault::waited_us();
  const auto t0 = Clock::now();
  const int rc = store::add(CONTACT);
  g_waited_ms = static_cast<double>(store::fault::waited_us() - slept) / 1000.0;
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  if (rc != 0) {
    std::printf("add failed: %s\n", store::error().c_str());
    return 1e9;
  }
  g_added.push_back(store::pointer(CONTACT));
  return ms;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double maximum(const std::vector<double>& v) {
  return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

}  // namespace

int main(int argc, char** argv) {
  if (!bench::files_not_server("beside_bench")) return 2;
  const auto [n, cache] = bench::read_options(argc, argv, 1000000, CLI_BENCH_CACHE);
  int every = 1000, runs = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--every") every = std::max(10, std::atoi(argv[i + 1]));
    if (std::string(argv[i]) == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
  }
  const std::string dir = bench::memo_register_dir(cache, n);
  if (!bench::memo_register(dir, n)) return 0;  // a benchmark never fails a build
  const std::string backups = cache + "/beside-backups-" + std::to_string(::getpid());
  const std::string tarven = TARVEN_PATH;
  struct Verb {
    const char* name;
    std::vector<std::string> args;
  };
  const Verb verbs[] = {
      {"backup", {tarven, "--data-dir", dir, "backup", backups, "--keep", "1"}},
      {"export", {tarven, "--data-dir", dir, "export", "contact", "-o", "/dev/null"}},
  };
  line("records", static_cast<double>(n));
  line("add_every_ms", every, "ms");

  // Each command alone first: nobody holds the files, they are read in place.
  std::vector<double> alone;
  for (const Verb& v : verbs) {
    int status = 0;
    alone.push_back(run_alone(v.args, status));
    line(std::string(v.name) + "_alone_s", alone.back(), "s");
  }

  // Now as the screens: the five files held from open to close, through the
  // test VFS, which passes everything on and times SQLite's waits for locks.
  store::fault::install();
  store::set_directory(dir);
  for (const DataFile& f : kDataFiles)
    if (store::open(*f.file) != 0) {
      std::printf("%s: %s\n", f.name, store::error().c_str());
      return 0;
    }
  std::vector<double> quiet;
  for (int i = 0; i < 10; ++i) {
    quiet.push_back(add_one());
    std::this_thread::sleep_for(std::chrono::milliseconds(every / 4));
  }
  line("add_ms_alone_median", median(quiet), "ms");
  line("add_ms_alone_max", maximum(quiet), "ms");

  for (std::size_t v = 0; v < std::size(verbs); ++v) {
    std::vector<double> waits, locked;
    double slowest = 0;
    int worst_status = 0;
    for (int r = 0; r < runs; ++r) {
      const auto t0 = Clock::now();
      pid_t pid = start(verbs[v].args);
      // The first add at another moment of the command in each run.
      auto next = t0 + std::chrono::milliseconds(50 + r * every / runs);
      int st = 0;
      while (::waitpid(pid, &st, WNOHANG) == 0) {
        if (Clock::now() >= next) {
          waits.push_back(add_one());
          locked.push_back(g_waited_ms);
          next += std::chrono::milliseconds(every);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      slowest = std::max(slowest, std::chrono::duration<double>(Clock::now() - t0).count());
      if (status_of(st) != 0) worst_status = status_of(st);
    }
    const std::string name = verbs[v].name;
    line(name + "_beside_s", slowest, "s");
    line(name + "_beside_over_alone", slowest / alone[v]);
    line(name + "_status", worst_status);
    line("adds_during_" + name, static_cast<double>(waits.size()));
    line("add_ms_during_" + name + "_median", median(waits), "ms");
    line("add_ms_during_" + name + "_max", maximum(waits), "ms");
    line("add_lock_wait_ms_during_" + name + "_max", maximum(locked), "ms");
  }

  // The register is left as it was built, for the other benchmarks.
  for (std::int32_t recno : g_added)
    if (store::get(CONTACT, recno) == 0) store::del(CONTACT);
  store::close_all();
  fs::remove_all(backups);
  return 0;
}
