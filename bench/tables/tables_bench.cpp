// Browse-table figures at a million records, measured side by side in one
// run: the store and screen work of each list key on TBLCONTACT (every
// contact), on TBLNOTIFY (one contact in a thousand marked), on TBLSTAFF and
// on TBLBRANCH (plain key tables), and the opening of ENQSTAFF on a typed code. The tables run in
// process on the scripted terminal; a key's cost is the time from its read to the next key read,
// i.e. everything the table did with it.
//
//   tables_bench [--records N] [--cache DIR] [--keys K]
//
// Prints `name: value unit` lines. Targets: every list key at most 300 us
// (mean and 99th percentile), every TBLNOTIFY key at most 1000 us, and the
// lookup's opening no dearer than a page of reads (lookup_open_reads_vs_pgdn
// <= 1, and in time lookup_open_vs_pgdn about 1). A key's `_reads` figure
// counts the store's read steps (store::row_steps) it made.
//
// The files are built once into the cache directory and reused.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/bulk_load.h"
#include "data/globals.h"
#include "data/procedures.h"
#include "runtime/screen/screen.h"
#include "runtime/store/store.h"
#include "runtime/term/keys.h"
#include "runtime/term/scripted.h"

namespace {

using Clock = std::chrono::steady_clock;

void line(const std::string& name, double value, const char* unit) {
  std::printf("%s: %.3f %s\n", name.c_str(), value, unit);
  std::fflush(stdout);
}

// Staff member of ordinal i: 1000 agencies, 10 branches, 100 initials.
void fill_staff(long i) {
  store::clear(STAFF);
  char code[24];
  std::snprintf(code, sizeof code, "%03ld", i / 1000);
  STA.AGENCYCODE = code;
  std::snprintf(code, sizeof code, "%02ld", (i / 100) % 10);
  STA.BRANCHCODE = code;
  std::snprintf(code, sizeof code, "%c%c", static_cast<char>('A' + (i % 100) / 10),
                static_cast<char>('A' + i % 10));
  STA.INITIALS = code;
  STA.STAFFNAME = "Staff member " + std::to_string(i);
}

// Branch of ordinal i: 1000 agencies, 1000 location codes each (two
// characters of 0-9 and A-Z).
void fill_branch(long i) {
  static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  store::clear(BRANCH);
  char code[24];
  std::snprintf(code, sizeof code, "%03ld", i / 1000);
  BRA.AGENCYCODE = code;
  std::snprintf(code, sizeof code, "%c%c", kDigits[(i % 1000) / 36], kDigits[i % 36]);
  BRA.LOCATIONCDE = code;
  BRA.ADDRESS1 = "Branch number " + std::to_string(i);
  BRA.TELEPHONE = "0123 456789";
}

// Opens the file, building it first when the cache lacks it. The records
// go in directly in one transaction with the key index dropped (a million
// durable adds would take the best part of an hour), in a scattered
// record-number order so that record numbers and key order differ as in a
// file that grew; then the store's own build() makes every key entry.
bool prepare(store::File& f, long n, void (*fill)(long), const void* buffer) {
  const std::string path = store::directory() + "/" + f.decl().file_name;
  const std::string ready = path + ".ready";
  long have = 0;
  if (std::ifstream in(ready); in >> have && have == n && store::open(f) == 0) return true;
  std::filesystem::remove(path);
  std::fprintf(stderr, "building %s with %ld records...\n", f.decl().name, n);
  if (!bench::bulk_load(f, buffer, f.decl().memo_size ? CON.MEMO.c : nullptr, n, fill,
                        [n](long i) { return bench::scattered_recno(i, n); }))
    return false;
  std::ofstream(ready) << n;
  return true;
}

// ---------------------------------------------------------------------------
// The terminal: keys from the script, the time of every read kept.

class Timed : public term::Scripted {
 public:
  int read_key() override {
    enter.push_back(Clock::now());
    steps_in.push_back(store::row_steps());
    int k = Scripted::read_key();
    steps_out.push_back(store::row_steps());
    leave.push_back(Clock::now());
    return k;
  }
  // Cost of the key read at index i: until the next read began.
  double cost_us(std::size_t i) const {
    return std::chrono::duration<double, std::micro>(enter.at(i + 1) - leave.at(i)).count();
  }
  // Store read steps the key read at index i cost.
  double steps(std::size_t i) const {
    return static_cast<double>(steps_in.at(i + 1) - steps_out.at(i));
  }
  void reset() {
    enter.clear();
    leave.clear();
    steps_in.clear();
    steps_out.clear();
  }
  std::vector<Clock::time_point> enter, leave;
  std::vector<std::uint64_t> steps_in, steps_out;
};

Timed g_term;

struct Figures {
  double mean = 0, median = 0, p99 = 0, max = 0;
  double steps = 0;  // mean store read steps
};
Figures figures(std::vector<double> v) {
  Figures f;
  if (v.empty()) return f;
  for (double x : v) f.mean += x;
  f.mean /= static_cast<double>(v.size());
  std::sort(v.begin(), v.end());
  f.median = v[v.size() / 2];
  f.p99 = v[std::min(v.size() - 1, v.size() * 99 / 100)];
  f.max = v.back();
  return f;
}

// Runs `proc` on `lead` keys (not measured) then `keys` (measured). The
// same run is made once before, unmeasured, so that the figures are the
// table's and the store's work rather than the disk's first reads.
// With pick 0 or 1 only the keys at even or odd places count.
Figures measure(void (*proc)(), const std::vector<int>& lead, const std::vector<int>& keys,
                int pick = -1, bool warm = true) {
  if (warm) measure(proc, lead, keys, pick, false);
  g_term.reset();
  for (int k : lead) g_term.push(k);
  for (int k : keys) g_term.push(k);
  g_term.push(keys::kCtrlEsc);
  ACTIONCODE = 0;
  proc();
  std::vector<double> costs;
  double steps = 0;
  for (std::size_t i = lead.size(); i < lead.size() + keys.size(); ++i) {
    if (pick >= 0 && (i - lead.size()) % 2 != static_cast<std::size_t>(pick)) continue;
    costs.push_back(g_term.cost_us(i));
    steps += g_term.steps(i);
  }
  Figures f = figures(costs);
  if (!costs.empty()) f.steps = steps / static_cast<double>(costs.size());
  return f;
}

std::vector<int> repeat(int key, std::size_t n) { return std::vector<int>(n, key); }
std::vector<int> alternate(int a, int b, std::size_t n) {
  std::vector<int> v;
  for (std::size_t i = 0; i < n; ++i) v.push_back(i % 2 ? b : a);
  return v;
}

void report(const std::string& name, const Figures& f) {
  line(name + "_mean_us", f.mean, "us");
  line(name + "_median_us", f.median, "us");
  line(name + "_p99_us", f.p99, "us");
  line(name + "_max_us", f.max, "us");
  line(name + "_reads", f.steps, "steps");
}

// The five list keys on one table: Down on the bottom row (scrolling), PgDn
// from the top, PgUp from the end, and Ctrl-PgDn and Ctrl-PgUp in turn
// (each counted on its own).
// Returns the PgDn figures.
Figures list_keys(const char* table, void (*proc)(), std::size_t rows, std::size_t k) {
  const std::string t = table;
  report(t + "_down_bottom", measure(proc, repeat(keys::kDown, rows - 1), repeat(keys::kDown, k)));
  Figures pgdn = measure(proc, {}, repeat(keys::kPgDn, k));
  report(t + "_pgdn", pgdn);
  report(t + "_pgup", measure(proc, {keys::kCtrlPgDn}, repeat(keys::kPgUp, k)));
  const std::vector<int> ends = alternate(keys::kCtrlPgDn, keys::kCtrlPgUp, 2 * k);
  report(t + "_ctrl_pgdn", measure(proc, {}, ends, 0));
  report(t + "_ctrl_pgup", measure(proc, {}, ends, 1));
  return pgdn;
}

}  // namespace

int main(int argc, char** argv) {
  const auto [n, cache] = bench::read_options(argc, argv, 1000000, TABLES_BENCH_CACHE);
  std::size_t k = 400;
  for (int i = 1; i + 1 < argc; i += 2)
    if (std::strcmp(argv[i], "--keys") == 0) k = static_cast<std::size_t>(std::atol(argv[i + 1]));
  const std::string dir = cache + "/tables-" + std::to_string(n);
  std::filesystem::create_directories(dir);
  store::set_directory(dir);
  if (!prepare(CONTACT, n, bench::fill_contact, &CON) || !prepare(STAFF, n, fill_staff, &STA) ||
      !prepare(BRANCH, n, fill_branch, &BRA) ||
      (store::open(LOCATION) != 0 && store::create(LOCATION) != 0)) {
    std::fprintf(stderr, "could not prepare the files in %s\n", dir.c_str());
    return 1;
  }
  screen::attach(&g_term);
  screen::reset();
  line("records", static_cast<double>(n), "records");

  list_keys("tblcontact", TBLCONTACT, 15, k);
  // One in a thousand marked: the whole file holds n / 1000 of them, so
  // paging runs through at most that many.
  std::size_t marked = static_cast<std::size_t>(n / 1000);
  list_keys("tblnotify", TBLNOTIFY, 15, std::min(k, marked / 15));
  Figures pgdn = list_keys("tblstaff", TBLSTAFF, 16, k);
  // A plain key table whose rows each look up a name in another file.
  list_keys("tblbranch", TBLBRANCH, 16, k);

  // ENQSTAFF opening on typed initials at scattered agencies and branches,
  // as the contact form calls it (no current record, ACTIONCODE 4).
  // Measured on the second of two passes over the same places, as above.
  std::vector<double> open;
  double open_steps = 0;
  for (int pass = 0; pass < 2; ++pass) {
    open.clear();
    open_steps = 0;
    for (std::size_t i = 0; i < k; ++i) {
      long at = static_cast<long>((i * 7919) % static_cast<std::size_t>(n));
      fill_staff(at);
      CON.AGENCYCODE = STA.AGENCYCODE;
      CON.LOCATIONCODE = STA.BRANCHCODE;
      STA.INITIALS = "AZ";
      store::get(STAFF, 0);
      ACTIONCODE = kSelect;
      g_term.reset();
      g_term.push(keys::kCtrlEsc);
      auto t0 = Clock::now();
      const std::uint64_t s0 = store::row_steps();
      ENQSTAFF();
      open.push_back(std::chrono::duration<double, std::micro>(g_term.enter.at(0) - t0).count());
      open_steps += static_cast<double>(g_term.steps_in.at(0) - s0);
    }
  }
  Figures o = figures(open);
  o.steps = open_steps / static_cast<double>(k);
  report("enqstaff_open", o);
  line("lookup_open_vs_pgdn", o.mean / pgdn.mean, "ratio");
  line("lookup_open_reads_vs_pgdn", o.steps / pgdn.steps, "ratio");

  screen::attach(nullptr);
  store::close_all();
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  line("peak_rss_mb", static_cast<double>(ru.ru_maxrss) / 1024, "MB");
  return 0;
}
