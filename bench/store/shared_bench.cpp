// The store on the SQLite files and on PostgreSQL side by side in one run,
// at N contacts (default 1,000,000): the store work of each browse key, the
// opening of the five files, a key-order read of every contact (what a
// report reads) and a durable change. Run on a server, e.g. a throwaway one:
//
//   scripts/pg.sh build-bench/bench/shared_bench [--records N] [--cache DIR]
//
// (TARVEN_DATABASE names the database; its schema tarven is replaced.)
// Prints `name: value unit` lines, each back end's figure and the ratio
// postgres / sqlite. Targets on the server: every browse key at most
// 2000 us, opening at most 150 ms, the read at least 50,000 contacts/s, a
// change at most 5 ms.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/support/bulk_load.h"
#include "data/globals.h"
#include "runtime/store/backend.h"
#include "runtime/store/postgres/postgres.h"
#include "runtime/store/postgres/pq.h"
#include "runtime/store/store.h"

namespace {

using Clock = std::chrono::steady_clock;

double us_since(Clock::time_point t) {
  return std::chrono::duration<double, std::micro>(Clock::now() - t).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The same rows straight into the table, with the record numbers
// bulk_load gives them.
bool load_server(const std::string& conninfo, long n) {
  pq::Connection c;
  if (!c.open(conninfo)) return false;
  const std::string sql =
      "INSERT INTO tarven.contact(recno, agencycode, locationcode, staffcode, cntctdate_day, "
      "info, notify, print, memo) SELECT ((i * 7919) % $1::bigint) + 1, lpad((i / 1000)::text, "
      "3, '0'), lpad(((i / 100) % 10)::text, 2, '0'), 'JB', 70000 + i % 100, 'Contact number ' "
      "|| i, CASE WHEN i % 1000 = 500 THEN 'Y' ELSE 'N' END, 'Y', '' FROM generate_series(0, "
      "$1::bigint - 1) AS i";
  if (!c.query(sql, {std::to_string(n)}).ok()) {
    std::fprintf(stderr, "%s\n", c.error().c_str());
    return false;
  }
  return c.exec("ANALYZE tarven.contact").ok();
}

struct Figures {
  double open_ms, first_page_us, last_page_us, page_down_us, page_up_us, down_us, read_per_s,
      change_ms;
};

// The store work of the browse keys: a page is 16 rows and the check past
// it; a key-order point is a random contact's key.
Figures measure(long n, int rounds) {
  Figures f{};
  std::mt19937 rng(7);
  std::vector<double> open, first, last, down_page, up_page, down, change;
  auto page = [](int dir) {
    for (int k = 0; k < 16; ++k) (dir > 0 ? store::next(CONTACT) : store::previous(CONTACT));
    (void)(dir > 0 ? store::eof(CONTACT) : store::bof(CONTACT));
  };
  for (int r = 0; r < rounds; ++r) {
    store::close_all();
    auto t = Clock::now();
    for (const DataFile& d : kDataFiles) store::open(*d.file);
    open.push_back(us_since(t) / 1000);
    const long at = static_cast<long>(rng() % static_cast<unsigned long>(n));

    t = Clock::now();
    store::set(CONTACTKEY);
    page(1);
    first.push_back(us_since(t));
    t = Clock::now();
    store::set(CONTACTKEY);
    page(-1);
    last.push_back(us_since(t));
    bench::fill_contact(at);
    t = Clock::now();
    store::set(CONTACTKEY, CONTACTKEY);
    page(1);
    down_page.push_back(us_since(t));
    bench::fill_contact(at);
    t = Clock::now();
    store::set(CONTACTKEY, CONTACTKEY);
    page(-1);
    up_page.push_back(us_since(t));
    // Down at the bottom row: from the bottom row's record, one more.
    bench::fill_contact(at);
    const std::int32_t recno = static_cast<std::int32_t>(bench::scattered_recno(at, n));
    t = Clock::now();
    store::set(CONTACTKEY, CONTACTKEY, recno);
    store::next(CONTACT);
    store::next(CONTACT);
    down.push_back(us_since(t));

    t = Clock::now();
    if (store::get(CONTACT, recno) == 0) {
      CON.INFO = "Changed " + std::to_string(r);
      store::put(CONTACT);
    }
    change.push_back(us_since(t) / 1000);
  }
  f.open_ms = median(open);
  f.first_page_us = median(first);
  f.last_page_us = median(last);
  f.page_down_us = median(down_page);
  f.page_up_us = median(up_page);
  f.down_us = median(down);
  f.change_ms = median(change);
  auto t = Clock::now();
  long rows = 0;
  store::set(CONTACTKEY);
  while (store::next(CONTACT) == 0) ++rows;
  f.read_per_s = static_cast<double>(rows) / (us_since(t) / 1e6);
  return f;
}

void both(const char* name, double sqlite, double postgres, const char* unit) {
  std::printf("%s_sqlite: %.3f %s\n%s_postgres: %.3f %s\n%s_ratio: %.2f\n", name, sqlite, unit,
              name, postgres, unit, name, sqlite > 0 ? postgres / sqlite : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  const auto [n, cache] = bench::read_options(argc, argv, 1000000, STORE_BENCH_CACHE);
  const char* conninfo = std::getenv("TARVEN_DATABASE");
  if (conninfo == nullptr || *conninfo == '\0') {
    std::fprintf(stderr, "shared_bench: TARVEN_DATABASE names no database\n");
    return 2;
  }
  const int rounds = 41;

  // The files: built once into the cache.
  const std::string dir = cache + "/shared-" + std::to_string(n);
  std::filesystem::create_directories(dir);
  store::set_directory(dir);
  long have = 0;
  if (std::ifstream in(dir + "/ready"); !(in >> have) || have != n) {
    for (const DataFile& d : kDataFiles)
      std::filesystem::remove(dir + "/" + d.file->decl().file_name);
    std::fprintf(stderr, "building the files with %ld contacts...\n", n);
    if (!bench::bulk_load(CONTACT, &CON, CON.MEMO.c, n, bench::fill_contact,
                          [n = n](long i) { return bench::scattered_recno(i, n); }))
      return 1;
    for (const DataFile& d : kDataFiles)
      if (d.file != &CONTACT) store::create(*d.file);
    store::close_all();
    std::ofstream(dir + "/ready") << n;
  }
  const Figures files = measure(n, rounds);
  store::close_all();

  // The database: made afresh each run.
  {
    pq::Connection c;
    if (!c.open(conninfo) || !c.exec("DROP SCHEMA IF EXISTS tarven CASCADE").ok()) {
      std::fprintf(stderr, "shared_bench: %s: %s\n", c.server().c_str(), c.error().c_str());
      return 2;
    }
  }
  std::string why;
  auto medium = store::pg::connect(conninfo, why);
  if (!medium) {
    std::fprintf(stderr, "shared_bench: %s\n", why.c_str());
    return 2;
  }
  store::backend::set_backend(std::move(medium));
  for (const DataFile& d : kDataFiles) store::create(*d.file);
  store::close_all();
  std::fprintf(stderr, "loading the database with %ld contacts...\n", n);
  if (!load_server(conninfo, n)) return 1;
  const Figures server = measure(n, rounds);
  store::close_all();

  std::printf("records: %ld\n", n);
  both("open_all_ms", files.open_ms, server.open_ms, "ms");
  both("ctrl_pgup_us", files.first_page_us, server.first_page_us, "us");
  both("ctrl_pgdn_us", files.last_page_us, server.last_page_us, "us");
  both("pgdn_us", files.page_down_us, server.page_down_us, "us");
  both("pgup_us", files.page_up_us, server.page_up_us, "us");
  both("down_at_bottom_us", files.down_us, server.down_us, "us");
  both("key_order_read_per_s", files.read_per_s, server.read_per_s, "contacts/s");
  both("change_ms", files.change_ms, server.change_ms, "ms");
  return 0;
}
