// CHKLOCATION's two full scans in record-number order, over 100,000
// branches and 100,000 staff records of which none uses the location, set
// beside a bare scan of the same two files (set, then next until eof) in
// the same run. Prints `name: value unit` lines.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "data/globals.h"
#include "data/procedures.h"
#include "runtime/store/store.h"

namespace {

constexpr int kRecords = 100000;
constexpr int kRuns = 5;

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Two letters from A..Y, never "ZZ", the location looked for.
void code_of(int i, char* two) {
  two[0] = static_cast<char>('A' + i % 25);
  two[1] = static_cast<char>('A' + (i / 25) % 25);
}

void fill() {
  for (int i = 0; i < kRecords; ++i) {
    char agency[4];
    std::snprintf(agency, sizeof agency, "%03d", i / 625);
    char loc[2];
    code_of(i, loc);
    store::clear(BRANCH);
    BRA.AGENCYCODE = agency;
    BRA.LOCATIONCDE = std::string_view(loc, 2);
    BRA.ADDRESS1 = "1 High Street";
    if (store::add(BRANCH) != 0) std::exit(1);
    store::clear(STAFF);
    STA.AGENCYCODE = agency;
    STA.BRANCHCODE = std::string_view(loc, 2);
    STA.INITIALS = "JB";
    STA.STAFFNAME = "Staff Name";
    if (store::add(STAFF) != 0) std::exit(1);
  }
}

long bare_scan(store::File& f) {
  long n = 0;
  store::set(f);
  while (!store::eof(f)) {
    if (store::next(f) != 0) break;
    ++n;
  }
  return n;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  // A RAM-backed directory when there is one: the figures are the store's
  // and the scan's work, not the disk's.
  std::filesystem::path base =
      std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
  std::string tmpl = (base / "tarven-bench-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) return 1;
  store::set_directory(tmpl);
  for (const auto& f : kDataFiles)
    if (store::create(*f.file) != 0) return 1;

  auto t0 = Clock::now();
  fill();
  double fill_ms = ms_since(t0);

  std::vector<double> check, bare;
  long scanned = 0;
  for (int run = 0; run < kRuns; ++run) {
    store::clear(LOCATION);
    LOC.LOCATIONCODE = "ZZ";
    DELETEBLOCKED = "N";
    t0 = Clock::now();
    CHKLOCATION();
    check.push_back(ms_since(t0));
    if (!(DELETEBLOCKED == "N")) return 1;

    t0 = Clock::now();
    scanned = bare_scan(BRANCH) + bare_scan(STAFF);
    bare.push_back(ms_since(t0));
  }
  double c = median(check), b = median(bare);
  std::printf("records_scanned: %ld records\n", scanned);
  std::printf("fill_200000_adds: %.0f ms\n", fill_ms);
  std::printf("chklocation_two_full_scans: %.1f ms\n", c);
  std::printf("chklocation_per_record: %.3f us\n", c * 1000.0 / scanned);
  std::printf("bare_scan_both_files: %.1f ms\n", b);
  std::printf("chklocation_over_bare_scan: %.2f ratio\n", c / b);

  store::close_all();
  std::error_code ec;
  std::filesystem::remove_all(tmpl, ec);
  return 0;
}
