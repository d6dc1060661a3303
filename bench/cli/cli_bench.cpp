// The command-line verbs at a million contacts with memos, each run as the
// real program beside the sqlite3 tool doing the like on the same file.
//
//   cli_bench [--records N] [--cache DIR]
//
// Prints `name: value unit` lines. Targets: export_rows_per_s >= 200000 and
// export_ratio <= 1.5; import_rows_per_s >= 50000; search_warm_s <= 1 and
// search_ratio <= 1.5; check_s <= 3; every *_peak_rss_mb <= 64.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/bulk_load.h"
#include "bench/support/run.h"
#include "data/globals.h"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void line(const char* name, double value, const char* unit = "") {
  std::printf("%s: %.3f%s%s\n", name, value, *unit ? " " : "", unit);
  std::fflush(stdout);
}

}  // namespace

using bench::best;
using bench::Run;
using bench::run;

int main(int argc, char** argv) {
  if (!bench::files_not_server("cli_bench")) return 2;
  const auto [n, cache] = bench::read_options(argc, argv, 1000000, CLI_BENCH_CACHE);
  const std::string dir = bench::memo_register_dir(cache, n);
  const std::string tarven = TARVEN_PATH, sqlite = SQLITE3_PATH;
  if (!bench::memo_register(dir, n)) return 0;  // a benchmark never fails a build
  line("records", static_cast<double>(n));
  const std::vector<std::string> in_dir = {tarven, "--data-dir", dir};
  auto verb = [&](std::vector<std::string> args) {
    std::vector<std::string> all = in_dir;
    all.insert(all.end(), args.begin(), args.end());
    return all;
  };
  const std::string db = dir + "/CONTACT.DAT";

  // Export beside sqlite3 writing every record's bytes (record and memo):
  // in key order as export writes them, and in the file's own order.
  bench::Run dump = bench::best(
      {sqlite, db, "select hex(data), hex(memo) from records where key is not null order by key"});
  bench::Run stored = bench::best({sqlite, db, "select hex(data), hex(memo) from records"});
  bench::Run exp = bench::best(verb({"export", "contact", "-o", "/dev/null"}));
  line("export_s", exp.seconds, "s");
  line("export_rows_per_s", static_cast<double>(n) / exp.seconds);
  line("sqlite3_key_order_dump_s", dump.seconds, "s");
  line("sqlite3_stored_order_dump_s", stored.seconds, "s");
  line("export_ratio", exp.seconds / dump.seconds);
  line("export_ratio_to_stored_order_dump", exp.seconds / stored.seconds);
  line("export_peak_rss_mb", exp.peak_rss_mb, "MB");

  // Search: a text in one contact's summary and details, through every row.
  const std::string text = "contact number " + std::to_string(n - 1);
  bench::Run search = bench::best(verb({"search", text}), 3);
  // The summary sits at offset 11 of the record; LIKE reads text, not blobs.
  bench::Run like =
      bench::best({sqlite, db,
                   "select count(*) from records where cast(substr(data, 12, 59) as text) like '%" +
                       text + "%' or cast(memo as text) like '%" + text + "%'"},
                  3);
  line("search_warm_s", search.seconds, "s");
  line("sqlite3_like_s", like.seconds, "s");
  line("search_ratio", search.seconds / like.seconds);
  line("search_peak_rss_mb", search.peak_rss_mb, "MB");

  // Beside it, the sqlite3 tool's page check of the largest file alone (a
  // part of what check does).
  bench::Run check = bench::best(verb({"check"}), 1);
  bench::Run quick = bench::best({sqlite, "-readonly", db, "pragma quick_check"}, 1);
  line("check_s", check.seconds, "s");
  line("check_status", check.status);
  line("sqlite3_quick_check_s", quick.seconds, "s");
  line("check_ratio_to_quick_check", check.seconds / quick.seconds);
  line("check_peak_rss_mb", check.peak_rss_mb, "MB");

  // Import with every check into a register holding only the parents.
  const std::string csv = cache + "/contacts-" + std::to_string(n) + ".csv";
  if (!fs::exists(csv)) bench::run(verb({"export", "contact"}), csv);
  const std::string target = cache + "/import-" + std::to_string(::getpid());
  fs::create_directories(target);
  for (const char* f : {"AGENCY.DAT", "BRANCH.DAT", "STAFF.DAT", "LOCATION.DAT"})
    fs::copy_file(dir + "/" + f, target + "/" + f);
  bench::Run imp = bench::run({tarven, "--data-dir", target, "import", "contact", csv});
  line("import_s", imp.seconds, "s");
  line("import_status", imp.status);
  line("import_rows_per_s", static_cast<double>(n) / imp.seconds);
  line("import_peak_rss_mb", imp.peak_rss_mb, "MB");
  bench::Run again =
      bench::run({tarven, "--data-dir", target, "export", "contact"}, target + "/again.csv");
  line("import_round_trip_same",
       again.status == 0 && bench::run({"cmp", "-s", csv, target + "/again.csv"}).status == 0 ? 1
                                                                                              : 0);
  fs::remove_all(target);
  return 0;
}
