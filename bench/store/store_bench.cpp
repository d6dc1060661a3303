// Store figures at a million CONTACT records with memos, measured side by
// side in one run. The file is built once into a cache directory and reused.
//
//   store_bench [--records N] [--cache DIR]
//
// Prints `name: value unit` lines. Targets: scan_ratio <= 1.5,
// set_next_us <= 15, open_ms < 5, peak_rss_mb < 64, a filtered page
// (notify_page_us_1_in_1000_marked) within 1000 at one marked contact in a
// thousand, batch_add_per_s >= 50000, and add_ratio, change_ratio and
// delete_ratio (the store's durable writes against raw SQLite's on the same
// file) <= 1.5.
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/support/bulk_load.h"
#include "data/globals.h"
#include "runtime/store/key.h"

namespace {

using Clock = std::chrono::steady_clock;

double since_us(Clock::time_point t0) {
  return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

void line(const char* name, double value, const char* unit = "") {
  std::printf("%s: %.3f%s%s\n", name, value, *unit ? " " : "", unit);
  std::fflush(stdout);
}

constexpr auto fill_key = bench::fill_memo_contact_key;
constexpr auto fill_contact = bench::fill_memo_contact;

// Builds the file: records written directly in one transaction with no key,
// then the store's own build() computes every key and the filter index.
int build_file(const std::string& dir, long n) {
  std::filesystem::create_directories(dir);
  store::set_directory(dir);
  if (!bench::bulk_load(CONTACT, &CON, CON.MEMO.c, n, fill_contact,
                        [n](long i) { return bench::scattered_recno(i, n); }))
    return 1;
  store::close(CONTACT);
  return 0;
}

// A raw SQLite scan of the same file in key order with one statement,
// copying each row as the store does: the floor the store is measured by.
double raw_scan_us(const std::string& file, long& rows) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_exec(db, "PRAGMA locking_mode = EXCLUSIVE", nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT recno, key, data, memo FROM records WHERE key IS NOT NULL ORDER BY "
                     "key, recno",
                     -1, &st, nullptr);
  static unsigned char buf[72 + 1014];
  rows = 0;
  auto t0 = Clock::now();
  while (sqlite3_step(st) == SQLITE_ROW) {
    std::memcpy(buf, sqlite3_column_blob(st, 2), 72);
    std::memcpy(buf + 72, sqlite3_column_blob(st, 3), 1014);
    (void)sqlite3_column_blob(st, 1);
    ++rows;
  }
  double us = since_us(t0);
  sqlite3_finalize(st);
  sqlite3_close(db);
  return us;
}

double store_scan_us(int dir, long& rows) {
  rows = 0;
  auto t0 = Clock::now();
  store::set(CONTACTKEY);
  while ((dir > 0 ? store::next(CONTACT) : store::previous(CONTACT)) == 0) ++rows;
  return since_us(t0);
}

// Raw SQLite writes to the store's file, as the store's own would be written
// but with nothing beyond SQLite's work: one statement per change, each
// committed and synced.
struct RawWriter {
  sqlite3* db = nullptr;
  sqlite3_stmt* ins = nullptr;
  sqlite3_stmt* upd = nullptr;
  sqlite3_stmt* del = nullptr;
  explicit RawWriter(const std::string& file) {
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(db, "PRAGMA locking_mode = EXCLUSIVE; PRAGMA synchronous = FULL", nullptr, nullptr,
                 nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO records(recno, key, data, memo, NOTIFY) VALUES(?1, ?2, ?3, "
                       "?4, ?5)",
                       -1, &ins, nullptr);
    sqlite3_prepare_v2(db,
                       "UPDATE records SET key = ?2, data = ?3, memo = ?4, NOTIFY = ?5 WHERE "
                       "recno = ?1",
                       -1, &upd, nullptr);
    sqlite3_prepare_v2(db, "DELETE FROM records WHERE recno = ?1", -1, &del, nullptr);
  }
  ~RawWriter() {
    sqlite3_finalize(ins);
    sqlite3_finalize(upd);
    sqlite3_finalize(del);
    sqlite3_close(db);
  }
  // The CON buffer as row recno through st (insert or update).
  static void write(sqlite3_stmt* st, std::int64_t recno) {
    std::string key;
    store::key_of(CONTACT.decl(), reinterpret_cast<const unsigned char*>(&CON), key);
    sqlite3_bind_int64(st, 1, recno);
    sqlite3_bind_blob(st, 2, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(st, 3, &CON, CONTACT.decl().record_size, SQLITE_STATIC);
    sqlite3_bind_blob(st, 4, CON.MEMO.c, CONTACT.decl().memo_size, SQLITE_STATIC);
    sqlite3_bind_text(st, 5, CON.NOTIFY.c, 1, SQLITE_STATIC);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  void remove(std::int64_t recno) {
    sqlite3_bind_int64(del, 1, recno);
    sqlite3_step(del);
    sqlite3_reset(del);
  }
};

// Durable add, change and delete, each committed and synced: the store's
// beside raw SQLite statements doing the same to the same file, in
// alternating rounds so that the disk's moods fall on both alike. Every
// record added goes again, so that the cached file keeps its contents.
void durable_writes(const std::string& file, long n) {
  const int rounds = 8, per = 20;
  std::vector<double> raw[3], ours[3];  // add, change, delete: us of each
  auto timed = [](std::vector<double>& times, auto op) {
    auto t0 = Clock::now();
    op();
    times.push_back(since_us(t0));
  };
  auto raw_round = [&](int r) {
    RawWriter w(file);
    for (int i = 0; i < per; ++i) {
      fill_contact(i);
      CON.AGENCYCODE = "~~~";  // after every key of the file
      CON.CNTCTDATE = 90000 + r * per + i;
      timed(raw[0], [&] { RawWriter::write(w.ins, n + 1000 + i); });
    }
    for (int i = 0; i < per; ++i) {
      fill_contact(i);
      CON.AGENCYCODE = "~~~";
      CON.CNTCTDATE = 90000 + r * per + i;
      CON.INFO = "changed";
      timed(raw[1], [&] { RawWriter::write(w.upd, n + 1000 + i); });
    }
    for (int i = 0; i < per; ++i) timed(raw[2], [&] { w.remove(n + 1000 + i); });
  };
  auto store_round = [&](int r) {
    if (store::open(CONTACT) != 0) return;
    std::vector<std::int32_t> added;
    for (int i = 0; i < per; ++i) {
      fill_contact(i);
      CON.AGENCYCODE = "~~~";
      CON.CNTCTDATE = 90000 + r * per + i;
      timed(ours[0], [&] {
        if (store::add(CONTACT) == 0) added.push_back(store::pointer(CONTACT));
      });
    }
    for (std::int32_t recno : added) {
      store::get(CONTACT, recno);
      CON.INFO = "changed";
      timed(ours[1], [&] { store::put(CONTACT); });
    }
    for (std::int32_t recno : added) {
      store::get(CONTACT, recno);
      timed(ours[2], [&] { store::del(CONTACT); });
    }
    store::close(CONTACT);
  };
  // Each side goes first in every other round.
  for (int r = 0; r < rounds; ++r) {
    if (r % 2 == 0) {
      raw_round(r);
      store_round(r);
    } else {
      store_round(r);
      raw_round(r);
    }
  }
  // Medians: a sync that the disk holds up now and then says nothing of
  // either side.
  auto median_ms = [](std::vector<double>& v) {
    if (v.empty()) return 0.0;
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2] / 1000;
  };
  const char* const names[3] = {"add", "change", "delete"};
  const char* const raw_names[3] = {"raw_insert_ms", "raw_update_ms", "raw_delete_ms"};
  double mine[3], theirs[3];
  for (int k = 0; k < 3; ++k) {
    mine[k] = median_ms(ours[k]);
    theirs[k] = median_ms(raw[k]);
    line((std::string(names[k]) + "_ms").c_str(), mine[k], "ms");
    line(raw_names[k], theirs[k], "ms");
  }
  for (int k = 0; k < 3; ++k) line((std::string(names[k]) + "_ratio").c_str(), mine[k] / theirs[k]);
}

}  // namespace

int main(int argc, char** argv) {
  const auto [n, cache] = bench::read_options(argc, argv, 1000000, STORE_BENCH_CACHE);
  const std::string dir = cache + "/contacts-" + std::to_string(n);
  const std::string file = dir + "/CONTACT.DAT";

  store::set_directory(dir);
  if (store::open(CONTACT) != 0) {
    store::close(CONTACT);
    std::filesystem::remove_all(dir);
    std::printf("building %ld contacts in %s\n", n, dir.c_str());
    std::fflush(stdout);
    auto t0 = Clock::now();
    // In a child, so that building does not count in this process's RSS.
    pid_t pid = fork();
    if (pid == 0) _exit(build_file(dir, n));
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::printf("build failed\n");
      std::filesystem::remove_all(dir);
      return 0;  // a benchmark never fails a build
    }
    line("build_s", since_us(t0) / 1e6, "s");
    store::set_directory(dir);
  } else {
    store::close(CONTACT);
  }
  line("records", static_cast<double>(n));

  // Open time: open plus close, the file already in the page cache.
  {
    const int rounds = 50;
    double total = 0;
    for (int r = 0; r < rounds; ++r) {
      auto t0 = Clock::now();
      if (store::open(CONTACT) != 0) return 0;
      total += since_us(t0);
      store::close(CONTACT);
    }
    line("open_ms", total / rounds / 1000, "ms");
  }

  // Scans: raw SQLite, next(), previous(), raw again; the raw floor is the
  // faster of its two runs so that a cold first pass cannot flatter us.
  long rows = 0, raw_rows = 0;
  double raw1 = raw_scan_us(file, raw_rows);
  store::open(CONTACT);
  store::cache(CONTACTKEY, 0.25);
  double next_us = store_scan_us(1, rows);
  if (rows != raw_rows) std::printf("scan rows differ: %ld store, %ld raw\n", rows, raw_rows);
  double prev_us = store_scan_us(-1, rows);
  store::close(CONTACT);
  double raw2 = raw_scan_us(file, raw_rows);
  double raw = std::min(raw1, raw2);
  line("raw_scan_us_per_row", raw / static_cast<double>(raw_rows), "us");
  line("next_scan_us_per_row", next_us / static_cast<double>(rows), "us");
  line("previous_scan_us_per_row", prev_us / static_cast<double>(rows), "us");
  line("scan_ratio", next_us / raw);
  line("previous_scan_ratio", prev_us / raw);

  store::open(CONTACT);
  std::mt19937 random(42);
  std::uniform_int_distribution<long> pick(0, n - 1);
  const int probes = 20000;
  std::vector<long> ords(probes);
  for (auto& o : ords) o = pick(random);

  // Positioned set + next on an existing entry (what a browse step does).
  {
    auto t0 = Clock::now();
    for (long o : ords) {
      fill_key(o);
      store::set(CONTACTKEY, CONTACTKEY, static_cast<std::int32_t>(bench::scattered_recno(o, n)));
      store::next(CONTACT);
    }
    line("set_next_us", since_us(t0) / probes, "us");
  }
  {
    auto t0 = Clock::now();
    for (long o : ords) {
      fill_key(o);
      store::get(CONTACT, CONTACTKEY);
    }
    line("get_key_us", since_us(t0) / probes, "us");
  }
  {
    auto t0 = Clock::now();
    for (long o : ords)
      store::get(CONTACT, static_cast<std::int32_t>(bench::scattered_recno(o, n)));
    line("get_recno_us", since_us(t0) / probes, "us");
  }
  // A browse page: set + 15 next, plain (TBLCONTACT) and filtered to the
  // marked contacts (TBLNOTIFY, one contact in a thousand marked).
  {
    const int pages = 2000;
    auto t0 = Clock::now();
    for (int p = 0; p < pages; ++p) {
      fill_key(ords[static_cast<std::size_t>(p)]);
      store::set(CONTACTKEY, CONTACTKEY, 0);
      for (int r = 0; r < 15 && !store::eof(CONTACT); ++r) store::next(CONTACT);
    }
    line("contact_page_us", since_us(t0) / pages, "us");
    t0 = Clock::now();
    for (int p = 0; p < pages; ++p) {
      fill_key(ords[static_cast<std::size_t>(p)]);
      store::set(CONTACTKEY, CONTACTKEY, 0);
      store::next(CONTACT, kNotifyFilter);
    }
    line("notify_set_next_us_1_in_1000_marked", since_us(t0) / pages, "us");
    t0 = Clock::now();
    for (int p = 0; p < pages; ++p) {
      fill_key(ords[static_cast<std::size_t>(p)]);
      store::set(CONTACTKEY, CONTACTKEY, 0);
      for (int r = 0; r < 15 && !store::eof(CONTACT, kNotifyFilter); ++r)
        store::next(CONTACT, kNotifyFilter);
    }
    line("notify_page_us_1_in_1000_marked", since_us(t0) / pages, "us");
  }
  store::close(CONTACT);
  durable_writes(file, n);

  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  line("peak_rss_mb", static_cast<double>(ru.ru_maxrss) / 1024, "MB");

  // An import: contacts with memos added to a new file in one batch, durable
  // at its commit.
  {
    const std::string fresh = cache + "/batch-import";
    std::filesystem::remove_all(fresh);
    std::filesystem::create_directories(fresh);
    store::set_directory(fresh);
    const long to_add = n;
    if (store::create(CONTACT) == 0 && store::begin({&CONTACT}) == 0) {
      auto t0 = Clock::now();
      long added = 0;
      for (long i = 0; i < to_add; ++i) {
        fill_contact(i);
        if (store::add(CONTACT) == 0) ++added;
      }
      if (store::commit() == 0 && added == to_add)
        line("batch_add_per_s", static_cast<double>(to_add) / (since_us(t0) / 1e6), "rows/s");
    }
    store::close(CONTACT);
    std::filesystem::remove_all(fresh);
  }
  return 0;
}
