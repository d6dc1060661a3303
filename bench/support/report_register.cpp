/*
 * Builds and opens the data the report benchmarks read. open_report_register() settles the record
 * count and directory, and if the contacts file is absent has build_files() load all five files
 * through bulk_load(). Each load fills one global record buffer again and again, its codes
 * computed from the ordinal alone, so the files refer to each other without any lookups. Whether
 * built now or found in the cache, the files are then opened and left open for the caller.
 */
#include "bench/support/report_register.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "bench/support/bulk_load.h"
#include "data/globals.h"

namespace bench {
namespace {

constexpr long kAgencies = 200;
constexpr long kLocations = 10;
constexpr long kBranches = kAgencies * kLocations;
constexpr long kStaffPerBranch = 5;

// The width is a minimum: code(7, 3) gives "007", while a longer number keeps all its digits.
std::string code(long v, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*ld", width, v);
  return buf;
}

// Contact i of n: branches in key order, each with n / kBranches contacts on
// consecutive days; one in six names a staff member who does not exist; the
// flags cycle YY, YN, NY, YY so that half of the contacts qualify.
void fill_contact(long i, long n) {
  // Below 2000 contacts the share would be zero, so it is raised to one and the later branches get
  // none.
  long per = std::max(1L, n / kBranches);
  // The remainder of the division goes to the last branch. With n = 4500 each branch has 2, and
  // contact 4400 falls to branch 1999, not 2200.
  long b = std::min(i / per, kBranches - 1);
  CON.AGENCYCODE = code(b / kLocations, 3);
  CON.LOCATIONCODE = code(b % kLocations, 2);
  // Each branch has staff S0 to S4 only, so S5 is the one without a record.
  CON.STAFFCODE = "S" + std::to_string(i % 6);
  // Counts days from the branch's first contact. In the last branch the count runs on through the
  // remainder, 402 for contact 4400 above, so dates there stay distinct.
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
  // The chain stops at the first failure. CONTACT comes last, so its file appears only once the
  // other four are complete.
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
                     // Staff member 57 belongs to branch 11, which is agency 001, branch 01, with
                     // initials S2.
                     long b = i / kStaffPerBranch;
                     STA.AGENCYCODE = code(b / kLocations, 3);
                     STA.BRANCHCODE = code(b % kLocations, 2);
                     STA.INITIALS = "S" + std::to_string(i % kStaffPerBranch);
                     STA.STAFFNAME = "Staff member " + std::to_string(i);
                   }) &&
         build_raw(CONTACT, &CON, CON.MEMO.c, n, [n](long i) { fill_contact(i, n); });
}

}  // namespace

std::string open_report_register(int argc, char** argv, long& n, const std::string& default_cache) {
  const Options o = read_options(argc, argv, n, default_cache);
  // The caller's n is both the default and the result: it now holds the count really used, which
  // also names the directory.
  n = o.records;
  const std::string& cache = o.cache;
  std::string dir = cache + "/reports-" + std::to_string(n);
  store::set_directory(dir);
  if (!std::filesystem::exists(dir + "/CONTACT.DAT")) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::printf("building %ld contacts in %s\n", n, dir.c_str());
    auto t0 = std::chrono::steady_clock::now();
    bool ok = build_files(n);
    // Closed after success and failure alike: the loop below opens the files anew, and a failed
    // build has its directory removed.
    store::close_all();
    if (!ok) {
      std::printf("build failed: %s\n", store::error().c_str());
      std::filesystem::remove_all(dir);
      return "";
    }
    std::printf("build_s: %.6g s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  for (const auto& f : kDataFiles) {
    if (store::open(*f.file) != 0) {
      std::printf("cannot open %s: %s\n", f.name, store::error().c_str());
      return "";
    }
  }
  return dir;
}

}  // namespace bench
