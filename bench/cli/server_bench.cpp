// The verbs on a register kept in PostgreSQL, beside the same verbs on the
// files and the server's own tool (psql) doing the like, in one run:
//
//   scripts/pg.sh build-bench/bench/server_bench [--records N] [--cache DIR] [--import M]
//
// (TARVEN_DATABASE names the database; its schemas tarven and bench_ref are
// replaced.) The register is cli_bench's (N contacts, default 1,000,000);
// M (default 100,000) of its contacts are the import sample. Prints
// `name: value unit` lines, each figure beside its reference. Targets:
// import_ratio_to_files <= 2, import_ratio_to_psql_copy <= 3,
// import_all_s <= 20, add_during_import_max_ms <= 50,
// adds_16_over_1 <= 2, search_ratio_to_psql_ilike <= 1.5,
// export_ratio_to_psql_copy <= 1.2; every *_same 1.
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/bulk_load.h"
#include "bench/support/run.h"
#include "data/globals.h"
#include "runtime/store/backend.h"
#include "runtime/store/postgres/postgres.h"
#include "runtime/store/postgres/pq.h"

namespace {
namespace fs = std::filesystem;
using bench::best;
using bench::Run;
using bench::run;
using Clock = std::chrono::steady_clock;

void line(const char* name, double value, const char* unit = "") {
  std::printf("%s: %.3f%s%s\n", name, value, *unit ? " " : "", unit);
  std::fflush(stdout);
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The first m records of a CSV export (records may span lines inside
// quotes) after its header, into `to`.
bool head_of_csv(const std::string& from, const std::string& to, long m) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  bool quoted = false;
  long records = -1;  // the header first
  std::size_t end = 0;
  for (; end < text.size(); ++end) {
    if (text[end] == '"') quoted = !quoted;
    if (text[end] == '\n' && !quoted && ++records == m) break;
  }
  out.write(text.data(), static_cast<std::streamsize>(std::min(end + 1, text.size())));
  return records == m;
}

// One operator on the server: the contact file open through the store.
bool operator_open(const std::string& conninfo) {
  std::string message;
  auto b = store::pg::connect(conninfo, message);
  if (!b) return false;
  store::backend::set_backend(std::move(b));
  int code = store::open(CONTACT);
  if (code == store::kFileNotFound) code = store::create(CONTACT);
  return code == 0;
}

// A contact of operator `who`, number i: keys no import row has.
void operator_contact(int who, int i) {
  CON = ContactRecord{};
  CON.AGENCYCODE = "A00";
  CON.LOCATIONCODE = "00";
  CON.STAFFCODE = "JB";
  CON.CNTCTDATE = 2000000 + who * 100000 + i;
  CON.INFO = "Added by operator " + std::to_string(who);
  CON.NOTIFY = "N";
  CON.PRINT = "Y";
}

// In a child: adds `count` contacts (or until `stop` is readable), one
// every `pause_ms`, after a byte from `go`; writes each add's time in ms
// as a double to `out`.
[[noreturn]] void adder(const std::string& conninfo, int who, int count, int pause_ms, int go,
                        int stop, int out) {
  if (!operator_open(conninfo)) _exit(1);
  char c;
  if (go >= 0 && ::read(go, &c, 1) != 1) _exit(1);
  for (int i = 0; i < count; ++i) {
    if (stop >= 0) {
      fd_set set;
      FD_ZERO(&set);
      FD_SET(stop, &set);
      timeval none{0, 0};
      if (::select(stop + 1, &set, nullptr, nullptr, &none) > 0) break;
    }
    operator_contact(who, i);
    auto t = Clock::now();
    if (store::add(CONTACT) != 0) _exit(2);
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - t).count();
    if (::write(out, &ms, sizeof ms) != sizeof ms) _exit(1);
    if (pause_ms) ::usleep(static_cast<useconds_t>(pause_ms) * 1000);
  }
  store::close_all();
  _exit(0);
}

// Every time the children wrote, once all have ended.
std::vector<double> collect(int from, const std::vector<pid_t>& children) {
  std::vector<double> out;
  double ms;
  while (::read(from, &ms, sizeof ms) == sizeof ms) out.push_back(ms);
  for (pid_t p : children) ::waitpid(p, nullptr, 0);
  return out;
}

// n operators adding `count` contacts each at the same moment: each add's time.
std::vector<double> adds_at_once(const std::string& conninfo, int n, int count) {
  int go[2], times[2];
  if (::pipe(go) != 0 || ::pipe(times) != 0) return {};
  std::vector<pid_t> children;
  for (int who = 0; who < n; ++who) {
    pid_t p = fork();
    if (p == 0) {
      ::close(go[1]);
      ::close(times[0]);
      adder(conninfo, 100 + n * 20 + who, count, 0, go[0], -1, times[1]);
    }
    children.push_back(p);
  }
  ::close(go[0]);
  ::close(times[1]);
  ::usleep(500000);  // every child connected
  std::string bytes(static_cast<std::size_t>(n), 'g');
  if (::write(go[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return {};
  ::close(go[1]);
  std::vector<double> out = collect(times[0], children);
  ::close(times[0]);
  return out;
}

bool sql(const std::string& conninfo, const std::string& statement) {
  pq::Connection c;
  if (!c.open(conninfo)) return false;
  pq::Result r = c.exec(statement.c_str());
  if (!r.ok()) std::fprintf(stderr, "%s\n", c.error().c_str());
  return r.ok();
}

bool same_file(const std::string& a, const std::string& b) {
  return run({"cmp", "-s", a, b}).status == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const auto [n, cache] = bench::read_options(argc, argv, 1000000, CLI_BENCH_CACHE);
  long m = 100000;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--import") m = std::max(1000L, std::atol(argv[i + 1]));
  m = std::min(m, n);
  const char* db_env = std::getenv("TARVEN_DATABASE");
  if (!db_env || !*db_env) {
    std::printf("TARVEN_DATABASE names no database (run through scripts/pg.sh)\n");
    return 0;
  }
  const std::string db = db_env, tarven = TARVEN_PATH, psql = PSQL_PATH;
  ::unsetenv("TARVEN_DATABASE");  // the files' runs are on the files
  std::signal(SIGPIPE, SIG_IGN);
  const std::string dir = bench::memo_register_dir(cache, n);
  if (!bench::memo_register(dir, n)) return 0;  // a benchmark never fails a build
  // The register as CSV (every file), its parents alone, the import sample.
  const std::string csv = cache + "/register-" + std::to_string(n) + "-csv";
  if (!fs::exists(csv + "/contact.csv")) {
    fs::remove_all(csv);
    fs::create_directories(csv);
    if (run({tarven, "--data-dir", dir, "export", "--all", "-o", csv}).status != 0) {
      std::printf("export failed\n");
      fs::remove_all(csv);
      return 0;
    }
  }
  const std::string work = cache + "/server-" + std::to_string(::getpid());
  const std::string parents = work + "/parents", sample = work + "/sample.csv";
  fs::create_directories(parents);
  for (const char* f : {"agency.csv", "branch.csv", "staff.csv", "location.csv"})
    fs::copy_file(csv + "/" + f, parents + "/" + f);
  head_of_csv(csv + "/contact.csv", sample, m);
  line("records", static_cast<double>(n));
  line("import_records", static_cast<double>(m));
  auto on_db = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {tarven, "--data-dir", work, "--database", db});
    return args;
  };
  // The parents on an empty server, and the contact table made empty.
  auto fresh_schema = [&] {
    if (!sql(db, "DROP SCHEMA IF EXISTS tarven CASCADE") ||
        run(on_db({"import", "--all", parents})).status != 0)
      return false;
    pid_t p = fork();
    if (p == 0) _exit(operator_open(db) ? 0 : 1);
    int status = 0;
    ::waitpid(p, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };

  // Import of M contacts: into the files (the parents' files copied), into
  // the server (the parents imported), and psql's \copy of the same CSV
  // into a table of its columns.
  const std::string files = work + "/files";
  fs::create_directories(files);
  for (const char* f : {"AGENCY.DAT", "BRANCH.DAT", "STAFF.DAT", "LOCATION.DAT"})
    fs::copy_file(dir + "/" + f, files + "/" + f);
  Run file_import = run({tarven, "--data-dir", files, "import", "contact", sample});
  if (!fresh_schema()) {
    std::printf("the parents could not be imported onto the server\n");
    fs::remove_all(work);
    return 0;
  }
  // While the server's import runs, another operator adds a contact every
  // 10 ms: how long each add waits.
  int stop[2], times[2];
  if (::pipe(stop) != 0 || ::pipe(times) != 0) return 0;
  pid_t other = fork();
  if (other == 0) {
    ::close(stop[1]);
    ::close(times[0]);
    adder(db, 1, 1000000, 10, -1, stop[0], times[1]);
  }
  ::close(stop[0]);
  ::close(times[1]);
  ::usleep(300000);
  Run server_import = run(on_db({"import", "contact", sample}));
  if (::write(stop[1], "s", 1) != 1) return 0;
  ::close(stop[1]);
  std::vector<double> during = collect(times[0], {other});
  ::close(times[0]);
  sql(db,
      "DROP SCHEMA IF EXISTS bench_ref CASCADE; CREATE SCHEMA bench_ref; CREATE TABLE "
      "bench_ref.contact_csv(agencycode text, locationcode text, staffcode text, cntctdate "
      "text, info text, notify text, print text, memo text)");
  Run copy = best({psql, db, "-q", "-c",
                   "\\copy bench_ref.contact_csv FROM '" + sample + "' WITH (FORMAT csv, HEADER)"},
                  1);
  line("import_files_s", file_import.seconds, "s");
  line("import_server_s", server_import.seconds, "s");
  line("import_server_status", server_import.status);
  line("psql_copy_s", copy.seconds, "s");
  line("import_ratio_to_files", server_import.seconds / file_import.seconds);
  line("import_ratio_to_psql_copy", server_import.seconds / copy.seconds);
  line("add_during_import_count", static_cast<double>(during.size()));
  line("add_during_import_median_ms", median(during), "ms");
  line("add_during_import_max_ms",
       during.empty() ? 0 : *std::max_element(during.begin(), during.end()), "ms");

  // Operators adding at once: one alone, then 16, once the import's rows
  // are vacuumed and checkpointed (neither runs under the figures).
  sql(db, "VACUUM ANALYZE");
  sql(db, "CHECKPOINT");
  std::vector<double> one = adds_at_once(db, 1, 300), sixteen = adds_at_once(db, 16, 300);
  line("add_1_operator_median_ms", median(one), "ms");
  line("add_16_operators_median_ms", median(sixteen), "ms");
  line("adds_16_over_1", median(sixteen) / median(one));

  // The whole register moved: import --all of every file, into empty files
  // and onto an empty server.
  const std::string all_files = work + "/all";
  fs::create_directories(all_files);
  Run files_all = run({tarven, "--data-dir", all_files, "import", "--all", csv});
  fs::remove_all(all_files);
  sql(db, "DROP SCHEMA IF EXISTS tarven CASCADE");
  Run server_all = run(on_db({"import", "--all", csv}));
  line("import_all_files_s", files_all.seconds, "s");
  line("import_all_s", server_all.seconds, "s");
  line("import_all_status", server_all.status);
  line("import_all_ratio_to_files", server_all.seconds / files_all.seconds);
  sql(db, "VACUUM ANALYZE");

  // Search: the server's filter and the program's matcher, beside psql's
  // ILIKE over the same rows; the output the files' own.
  const std::string text = "contact number " + std::to_string(n - 1);
  Run search = best(on_db({"search", text}), 3);
  Run ilike = best({psql, db, "-q", "-A", "-t", "-c",
                    "SELECT recno FROM tarven.contact WHERE info ILIKE '%" + text +
                        "%' OR memo ILIKE '%" + text + "%'"},
                   3);
  Run file_search = best({tarven, "--data-dir", dir, "search", text}, 3);
  run(on_db({"search", text}), work + "/search-server.txt");
  run({tarven, "--data-dir", dir, "search", text}, work + "/search-files.txt");
  line("search_server_s", search.seconds, "s");
  line("psql_ilike_s", ilike.seconds, "s");
  line("search_files_s", file_search.seconds, "s");
  line("search_ratio_to_psql_ilike", search.seconds / ilike.seconds);
  line("search_same", same_file(work + "/search-server.txt", work + "/search-files.txt"));

  // Export beside psql's \copy of the same columns in key order.
  Run exp = best(on_db({"export", "contact", "-o", "/dev/null"}));
  const std::string copy_sql =
      "\\copy (SELECT agencycode, locationcode, staffcode, cntctdate, info, notify, "
      "print, memo FROM tarven.contact ORDER BY tarven.cp437_order(agencycode, 3), "
      "tarven.cp437_order(locationcode, 2), cntctdate_day) TO '/dev/null' CSV";
  Run dump = best({psql, db, "-q", "-c", copy_sql});
  run(on_db({"export", "contact"}), work + "/export-server.csv");
  line("export_server_s", exp.seconds, "s");
  line("psql_copy_out_s", dump.seconds, "s");
  line("export_ratio_to_psql_copy", exp.seconds / dump.seconds);
  line("export_same", same_file(work + "/export-server.csv", csv + "/contact.csv"));

  // check on the server, beside the files' check.
  Run check = best(on_db({"check"}), 1);
  Run file_check = best({tarven, "--data-dir", dir, "check"}, 1);
  line("check_server_s", check.seconds, "s");
  line("check_server_status", check.status);
  line("check_files_s", file_check.seconds, "s");
  line("check_ratio_to_files", check.seconds / file_check.seconds);
  fs::remove_all(work);
  return 0;
}
