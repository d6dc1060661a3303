// Start-up with a large data file: the time G_OPENFILES takes to open the
// five files when CONTACT holds a million records. Open must not depend on
// the size of a file (no scan, no integrity check at open).
//
//   startup_bench [--dir DIR]   (default: the store benchmark's million-
//                                contact directory; run store_bench first)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "data/globals.h"
#include "data/procedures.h"
#include "runtime/screen/screen.h"
#include "runtime/store/store.h"
#include "runtime/term/scripted.h"

namespace {
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double open_all_ms(const std::string& dir) {
  store::close_all();
  store::set_directory(dir);
  auto t0 = std::chrono::steady_clock::now();
  G_OPENFILES();
  auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}
}  // namespace

int main(int argc, char** argv) {
  std::string dir = std::string(STARTUP_BENCH_CACHE) + "/contacts-1000000";
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--dir") == 0) dir = argv[i + 1];
  if (!std::filesystem::exists(dir + "/CONTACT.DAT")) {
    std::printf("startup: no %s/CONTACT.DAT; run store_bench first\n", dir.c_str());
    return 0;
  }
  term::Scripted terminal;
  screen::attach(&terminal);
  std::string empty = (std::filesystem::temp_directory_path() / "tarven-startup-bench").string();
  std::filesystem::remove_all(empty);
  std::filesystem::create_directories(empty);

  std::vector<double> large, small;
  for (int i = 0; i < 21; ++i) {
    large.push_back(open_all_ms(dir));
    small.push_back(open_all_ms(empty));
  }
  // The large file is usable straight after start-up.
  open_all_ms(dir);
  store::set(CONTACT);
  long records = 0;
  while (records < 5 && store::next(CONTACT) == 0) ++records;
  store::close_all();
  std::filesystem::remove_all(empty);
  std::printf("startup_large_ms: %.3f ms\n", median(large));
  std::printf("startup_empty_ms: %.3f ms\n", median(small));
  std::printf("startup_ratio: %.2f\n", median(large) / median(small));
  std::printf("records_read_after_open: %ld\n", records);
  return 0;
}
