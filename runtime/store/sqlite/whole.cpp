// Whole-file work on an open SQLite data file: rebuilding its keys,
// checking it, copying it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "runtime/files.h"
#include "runtime/store/key.h"
#include "runtime/store/sqlite/sqlite.h"

namespace store::sqlite {

std::string column_text(sqlite3_stmt* st, int col) {
  const unsigned char* t = sqlite3_column_text(st, col);
  return t ? reinterpret_cast<const char*>(t) : "";
}

namespace {

// Binds ?2 key and ?5.. filter columns of a record's bytes.
void bind_key_and_filters(sqlite3_stmt* st, const FileDecl& decl, const unsigned char* rec) {
  std::string key;
  if (key_of(decl, rec, key))
    sqlite3_bind_blob(st, 2, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  else
    sqlite3_bind_null(st, 2);
  for (std::size_t i = 0; i < decl.filters.size(); ++i) {
    const FieldDecl& fs = decl.fields[static_cast<std::size_t>(decl.filters[i].field)];
    sqlite3_bind_text(st, static_cast<int>(5 + i), reinterpret_cast<const char*>(rec + fs.offset),
                      fs.size, SQLITE_TRANSIENT);
  }
}

int step_done(sqlite3* db, sqlite3_stmt* st) {
  int rc = sqlite3_step(st);
  int out = rc == SQLITE_DONE ? SQLITE_OK : sqlite3_extended_errcode(db);
  sqlite3_reset(st);
  return out;
}

int build_sql(const FileDecl& decl, sqlite3* db) {
  std::string sql = "DROP INDEX IF EXISTS key_index;";
  for (std::size_t i = 0; i < decl.filters.size(); ++i) {
    sql += "DROP INDEX IF EXISTS " + quote_id(index_name(decl.filters[i].name)) + ";";
    if (!has_column(db, decl.filters[i].name))
      sql += "ALTER TABLE records ADD COLUMN " + quote_id(decl.filters[i].name) + " TEXT;";
  }
  sql += "UPDATE records SET key = NULL;" + key_index_sql() + ";";
  int rc = exec_all(db, sql);
  if (rc != SQLITE_OK) return rc;
  // In record-number order, so that of two equal keys the earlier record
  // keeps it; the later one is left out of the key (OR IGNORE).
  sqlite3_stmt* sel = nullptr;
  sqlite3_stmt* upd = nullptr;
  std::string set = "key = ?2";
  for (std::size_t i = 0; i < decl.filters.size(); ++i)
    set += ", " + quote_id(decl.filters[i].name) + " = ?" + std::to_string(5 + i);
  rc = sqlite3_prepare_v2(
      db, "SELECT recno, data FROM records WHERE recno > ?1 ORDER BY recno LIMIT 4096", -1, &sel,
      nullptr);
  if (rc == SQLITE_OK)
    rc = sqlite3_prepare_v2(db,
                            ("UPDATE OR IGNORE records SET " + set + " WHERE recno = ?1").c_str(),
                            -1, &upd, nullptr);
  std::int64_t last = 0;
  std::vector<std::pair<std::int64_t, std::string>> batch;
  while (rc == SQLITE_OK) {
    batch.clear();
    sqlite3_bind_int64(sel, 1, last);
    int s;
    while ((s = sqlite3_step(sel)) == SQLITE_ROW) {
      const void* blob = sqlite3_column_blob(sel, 1);
      std::size_t n = static_cast<std::size_t>(sqlite3_column_bytes(sel, 1));
      batch.emplace_back(sqlite3_column_int64(sel, 0),
                         std::string(static_cast<const char*>(blob ? blob : ""), n));
    }
    sqlite3_reset(sel);
    if (s != SQLITE_DONE) {
      rc = sqlite3_extended_errcode(db);
      break;
    }
    if (batch.empty()) break;
    for (const auto& [recno, data] : batch) {
      // A record of the wrong size cannot be keyed; it keeps a null key.
      if (data.size() != decl.record_size) continue;
      sqlite3_bind_int64(upd, 1, recno);
      bind_key_and_filters(upd, decl, reinterpret_cast<const unsigned char*>(data.data()));
      if ((rc = step_done(db, upd)) != SQLITE_OK) break;
    }
    last = batch.back().first;
  }
  sqlite3_finalize(sel);
  sqlite3_finalize(upd);
  if (rc != SQLITE_OK) return rc;
  sql.clear();
  for (std::size_t i = 0; i < decl.filters.size(); ++i)
    sql += filter_index_sql(decl, static_cast<int>(i)) + ";";
  sql += "INSERT OR REPLACE INTO layout(name, value) VALUES('key', 'current');";
  rc = exec_all(db, sql);
  if (rc != SQLITE_OK) return rc;
  sqlite3_stmt* st = nullptr;
  rc = sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO layout(name, value) VALUES('filters', ?1)",
                          -1, &st, nullptr);
  if (rc == SQLITE_OK) {
    std::string sig = filter_signature(decl);
    sqlite3_bind_text(st, 1, sig.c_str(), -1, SQLITE_TRANSIENT);
    rc = step_done(db, st);
  }
  sqlite3_finalize(st);
  return rc;
}

std::string_view view_of(sqlite3_stmt* st, int col) {
  const void* p = sqlite3_column_blob(st, col);
  return {p ? static_cast<const char*>(p) : "",
          static_cast<std::size_t>(sqlite3_column_bytes(st, col))};
}

// One index entry (key, record number) as a number: the entries of an index
// and those the rows call for are compared by count and sum.
std::uint64_t entry_hash(std::string_view key, std::int64_t recno) {
  std::uint64_t h = 1469598103934665603ull ^ static_cast<std::uint64_t>(recno);
  for (char c : key) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  h ^= h >> 31;
  h *= 0x9e3779b97f4a7c15ull;
  return h ^ (h >> 29);
}

// An index over records(key) against the rows it should hold, which
// quick_check does not compare: `rows` is its own WHERE, the rows it holds.
struct IndexCheck {
  std::string index;  // quoted name
  std::string rows;
  std::string name;          // "key index", "filter index NOTIFY"
  std::int64_t entries = 0;  // entries the rows call for, and their sum
  std::uint64_t sum = 0;
  void add(std::string_view key, std::int64_t recno) {
    ++entries;
    sum += entry_hash(key, recno);
  }
};

// The checks of one file that read its rows on the store's connection.
class Verifier {
 public:
  Verifier(const FileDecl& decl, sqlite3* db, std::vector<Problem>& out, const RecordVisit& visit)
      : decl_(decl), db_(db), out_(out), visit_(visit) {
    indexes_.push_back({"key_index", "key IS NOT NULL", "key index"});
    for (std::size_t i = 0; i < decl.filters.size(); ++i)
      indexes_.push_back({quote_id(index_name(decl.filters[i].name)),
                          "key IS NOT NULL AND " + filter_condition(decl, static_cast<int>(i)),
                          std::string("filter index ") + decl.filters[i].name});
  }
  ~Verifier() { sqlite3_finalize(data_); }

  // An SQLite code; the findings are in out.
  int run() {
    bool key_ok = false;
    if (check_layout(db_, decl_, key_ok) != 0)
      problem(0, "", "objects other than those the program makes");
    int rc =
        sqlite3_prepare_v2(db_, "SELECT data FROM records WHERE recno = ?1", -1, &data_, nullptr);
    if (rc == SQLITE_OK) rc = rows();
    for (std::size_t i = 0; rc == SQLITE_OK && i < indexes_.size(); ++i)
      rc = index(indexes_[i], i == 0);
    if (rc == SQLITE_OK) rc = free_list();
    return rc;
  }

 private:
  void problem(std::int64_t recno, std::string key, std::string what) {
    out_.push_back({static_cast<std::int32_t>(recno), std::move(key), std::move(what)});
  }

  // The key of a record as text, "" when it has none.
  std::string text_of(std::int64_t recno) {
    std::string text;
    sqlite3_bind_int64(data_, 1, recno);
    if (sqlite3_step(data_) == SQLITE_ROW &&
        static_cast<std::size_t>(sqlite3_column_bytes(data_, 0)) == decl_.record_size)
      text = key_text(decl_, static_cast<const unsigned char*>(sqlite3_column_blob(data_, 0)));
    sqlite3_reset(data_);
    return text;
  }

  // Each record against its key entry and filter columns, in record-number
  // order; what each index should hold is summed on the way. A record
  // without a key entry whose key another record holds was left out by
  // build().
  int rows() {
    const std::size_t filters = decl_.filters.size();
    std::string sql = "SELECT recno, key, data, memo";
    for (const FilterDecl& fl : decl_.filters) sql += ", " + quote_id(fl.name);
    for (std::size_t i = 1; i < indexes_.size(); ++i) sql += ", " + indexes_[i].rows;
    sql += " FROM records ORDER BY recno";
    sqlite3_stmt* holder = nullptr;
    int rc = sqlite3_prepare_v2(db_, "SELECT 1 FROM records WHERE key IS NOT NULL AND key = ?1", -1,
                                &holder, nullptr);
    std::string key;
    if (rc == SQLITE_OK)
      rc = each_row(db_, sql, [&](sqlite3_stmt* st) {
        const std::int64_t recno = sqlite3_column_int64(st, 0);
        const bool blob = sqlite3_column_type(st, 2) == SQLITE_BLOB;
        const std::string_view data = view_of(st, 2);
        if (!blob || data.size() != decl_.record_size)
          return problem(recno, "", "record of wrong size");
        if (decl_.memo_size > 0 &&
            (sqlite3_column_type(st, 3) != SQLITE_BLOB ||
             static_cast<std::size_t>(sqlite3_column_bytes(st, 3)) != decl_.memo_size))
          problem(recno, "", "memo of wrong size");
        const auto* rec = reinterpret_cast<const unsigned char*>(data.data());
        auto text = [&] { return key_text(decl_, rec); };
        const bool keyed = key_of(decl_, rec, key);
        const bool stored = sqlite3_column_type(st, 1) != SQLITE_NULL;
        const std::string_view entry = view_of(st, 1);
        if (stored) indexes_[0].add(entry, recno);
        if (stored && (!keyed || entry != key)) {
          problem(recno, text(), "key entry does not match record");
        } else if (keyed && !stored) {
          sqlite3_bind_blob(holder, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
          if (sqlite3_step(holder) != SQLITE_ROW)
            problem(recno, text(), "record missing from key index");
          sqlite3_reset(holder);
        }
        for (std::size_t i = 0; i < filters; ++i) {
          const FieldDecl& fs = decl_.fields[static_cast<std::size_t>(decl_.filters[i].field)];
          const int col = 4 + static_cast<int>(i);
          const std::string_view want(reinterpret_cast<const char*>(rec + fs.offset), fs.size);
          if (sqlite3_column_type(st, col) == SQLITE_NULL || view_of(st, col) != want)
            problem(
                recno, text(),
                std::string("filter column ") + decl_.filters[i].name + " does not match record");
          if (sqlite3_column_int(st, col + static_cast<int>(filters)) != 0)
            indexes_[1 + i].add(entry, recno);
        }
        if (visit_) visit_(static_cast<std::int32_t>(recno), rec);
      });
    sqlite3_finalize(holder);
    return rc;
  }

  // One pass over the index finds a key entered twice (in a unique index);
  // its count and sum of entries must equal the rows'. Only when they differ
  // are the entries looked up one by one to name the records.
  int index(const IndexCheck& c, bool unique) {
    const std::string in_index =
        "SELECT key, recno FROM records INDEXED BY " + c.index + " WHERE " + c.rows;
    const std::string in_order = in_index + " ORDER BY key";
    std::int64_t entries = 0;
    std::uint64_t sum = 0;
    std::string last;
    int rc = each_row(db_, in_order, [&](sqlite3_stmt* st) {
      const std::string_view key = view_of(st, 0);
      const std::int64_t recno = sqlite3_column_int64(st, 1);
      if (unique && entries > 0 && key == last)
        problem(recno, text_of(recno), "key entered twice in " + c.name);
      sum += entry_hash(key, recno);
      ++entries;
      if (unique) last = key;
    });
    if (rc != SQLITE_OK || (entries == c.entries && sum == c.sum)) return rc;
    sqlite3_stmt* row = nullptr;
    rc = sqlite3_prepare_v2(
        db_,
        ("SELECT 1 FROM records NOT INDEXED WHERE recno = ?1 AND key = ?2 AND " + c.rows).c_str(),
        -1, &row, nullptr);
    if (rc == SQLITE_OK)
      rc = each_row(db_, in_order, [&](sqlite3_stmt* st) {
        sqlite3_bind_value(row, 1, sqlite3_column_value(st, 1));
        sqlite3_bind_value(row, 2, sqlite3_column_value(st, 0));
        if (sqlite3_step(row) != SQLITE_ROW)
          problem(sqlite3_column_int64(st, 1), "", c.name + " entry matches no record");
        sqlite3_reset(row);
      });
    sqlite3_finalize(row);
    row = nullptr;
    if (rc == SQLITE_OK)
      rc = sqlite3_prepare_v2(db_, (in_index + " AND key = ?2 AND recno = ?1").c_str(), -1, &row,
                              nullptr);
    if (rc == SQLITE_OK)
      rc = each_row(db_, "SELECT recno, key FROM records NOT INDEXED WHERE " + c.rows,
                    [&](sqlite3_stmt* st) {
                      sqlite3_bind_value(row, 1, sqlite3_column_value(st, 0));
                      sqlite3_bind_value(row, 2, sqlite3_column_value(st, 1));
                      const std::int64_t recno = sqlite3_column_int64(st, 0);
                      if (sqlite3_step(row) != SQLITE_ROW)
                        problem(recno, text_of(recno), "record missing from " + c.name);
                      sqlite3_reset(row);
                    });
    sqlite3_finalize(row);
    return rc;
  }

  int free_list() {
    int rc = each_row(
        db_,
        "SELECT f.recno, r.data FROM free_recno f JOIN records r ON r.recno = f.recno "
        "ORDER BY f.recno",
        [&](sqlite3_stmt* st) {
          std::string text;
          if (static_cast<std::size_t>(sqlite3_column_bytes(st, 1)) == decl_.record_size)
            text = key_text(decl_, static_cast<const unsigned char*>(sqlite3_column_blob(st, 1)));
          problem(sqlite3_column_int64(st, 0), text, "free list names a live record");
        });
    if (rc == SQLITE_OK)
      rc = each_row(db_, "SELECT recno FROM free_recno WHERE recno <= 0 ORDER BY recno",
                    [&](sqlite3_stmt* st) {
                      problem(sqlite3_column_int64(st, 0), "", "free list entry out of range");
                    });
    return rc;
  }

  const FileDecl& decl_;
  sqlite3* db_;
  std::vector<Problem>& out_;
  const RecordVisit& visit_;
  std::vector<IndexCheck> indexes_;  // the key index first, then each filter's
  sqlite3_stmt* data_ = nullptr;
};

// SQLite's own check of every page and tree of a file: its findings and an
// SQLite code.
struct PageCheck {
  std::vector<std::string> lines;
  int rc = SQLITE_OK;
  void run(sqlite3* db) {
    rc = each_row(db, "PRAGMA quick_check", [&](sqlite3_stmt* st) {
      std::string line = column_text(st, 0);
      if (line != "ok") lines.push_back("integrity check: " + line);
    });
  }
};

}  // namespace

// A second connection to db's file, read-only and taking no lock, or
// nullptr. Sound only while db holds the file (no other program writes it),
// outside a transaction (every page on disk is committed), and while this
// program writes nothing to it.
sqlite3* lockless_reader(sqlite3* db) {
  const char* path = sqlite3_db_filename(db, "main");
  if (sqlite3_threadsafe() == 0 || !sqlite3_get_autocommit(db) || path == nullptr || *path != '/')
    return nullptr;
  // A write-ahead log (another tool's doing) would hold pages the second
  // connection cannot see.
  std::string journal;
  if (each_row(db, "PRAGMA journal_mode",
               [&](sqlite3_stmt* st) { journal = column_text(st, 0); }) != SQLITE_OK ||
      journal == "wal")
    return nullptr;
  std::string uri = "file://";
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p != '%' && *p != '?' && *p != '#') {
      uri += *p;
      continue;
    }
    char hex[4];
    std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(*p));
    uri += hex;
  }
  uri += "?mode=ro&nolock=1";
  sqlite3* side = nullptr;
  if (sqlite3_open_v2(uri.c_str(), &side,
                      SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    sqlite3_close(side);
    return nullptr;
  }
  sqlite3_extended_result_codes(side, 1);
  return side;
}

int build_keys(const FileDecl& decl, sqlite3* db) {
  int rc = build_sql(decl, db);
  return rc == SQLITE_OK ? 0 : write_code(rc);
}

int verify_file(const FileDecl& decl, sqlite3* db, std::vector<Problem>& out,
                const RecordVisit& visit) {
  // quick_check reads every page but compares no index with its table (the
  // Verifier does). It takes about as long as the Verifier's reads, so it
  // runs beside them in a second thread, on a connection of its own, where
  // one can be had; its findings come first either way, and when it fails
  // nothing else counts.
  PageCheck pages;
  sqlite3* side = lockless_reader(db);
  std::thread beside;
  if (side != nullptr) {
    try {
      beside = std::thread([&] { pages.run(side); });
    } catch (const std::system_error&) {
    }
  }
  if (!beside.joinable()) pages.run(db);
  std::vector<Problem> found;
  int rc = pages.rc == SQLITE_OK ? Verifier(decl, db, found, visit).run() : SQLITE_OK;
  if (beside.joinable()) {
    beside.join();
    // A failure other than damage may be the second connection's own, not
    // the file's.
    const int primary = pages.rc & 0xff;
    if (pages.rc != SQLITE_OK && primary != SQLITE_CORRUPT && primary != SQLITE_NOTADB) {
      pages = PageCheck{};
      pages.run(db);
    }
  }
  sqlite3_close(side);
  for (std::string& line : pages.lines) out.push_back({0, "", std::move(line)});
  if (pages.rc != SQLITE_OK)
    rc = pages.rc;
  else
    out.insert(out.end(), std::make_move_iterator(found.begin()),
               std::make_move_iterator(found.end()));
  if (rc != SQLITE_OK) {
    out.push_back({0, "", std::string("read failed: ") + sqlite3_errstr(rc)});
    return read_code(rc);
  }
  return 0;
}

int copy_database(sqlite3* from, const std::string& made) {
  sqlite3* to = nullptr;
  int rc = sqlite3_open_v2(
      made.c_str(), &to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_extended_result_codes(to, 1);
    rc = exec_all(to, "PRAGMA synchronous = FULL");
  }
  if (rc == SQLITE_OK) {
    sqlite3_backup* b = sqlite3_backup_init(to, "main", from, "main");
    if (b == nullptr) {
      rc = sqlite3_extended_errcode(to);
    } else {
      rc = sqlite3_backup_step(b, -1);
      sqlite3_backup_finish(b);
      rc = rc == SQLITE_DONE ? sqlite3_extended_errcode(to) : rc;
    }
  }
  sqlite3_close(to);
  return rc;
}

void remove_made(const std::string& made) {
  ::unlink(made.c_str());
  ::unlink((made + "-journal").c_str());
}

int place_backup(const FileDecl& decl, const std::string& path,
                 const std::function<int(const std::string&)>& write) {
  if (names_open_file(path)) return kAccessDenied;
  const std::string made = path + ".new." + std::to_string(::getpid());
  remove_made(made);
  int code = write(made);
  if (code == 0) code = make_backend()->check_copy(decl, made);
  if (code == 0 && ::rename(made.c_str(), path.c_str()) != 0) code = kAccessDenied;
  if (code != 0) {
    remove_made(made);
    return code;
  }
  rt::sync_directory_of(path);
  return 0;
}

int backup_file(const FileDecl& decl, sqlite3* db, const std::string& path) {
  if (!sqlite3_get_autocommit(db)) return kAccessDenied;
  return place_backup(decl, path, [db](const std::string& made) {
    const int rc = copy_database(db, made);
    return rc == SQLITE_OK ? 0 : write_code(rc);
  });
}

void cache_file(sqlite3* db, double share) {
  if (!(share > 0)) return;
  int rc = SQLITE_OK;
  std::int64_t pages = pragma_int(db, "PRAGMA page_count", rc);
  if (rc != SQLITE_OK) return;
  // Never below SQLite's default of about 2 MB, never above 8 MB: all five
  // files of a million records then stay well inside 64 MB in all, and a
  // larger cache makes no browse key measurably faster (the rest of the
  // file is in the system's page cache).
  const std::int64_t kMin = 2000 * 1024 / 4096, kMax = 8 * 1024 * 1024 / 4096;
  std::int64_t want = std::clamp(
      static_cast<std::int64_t>(static_cast<double>(pages) * std::min(share, 1.0)), kMin, kMax);
  exec_all(db, "PRAGMA cache_size = " + std::to_string(want));
}

}  // namespace store::sqlite
