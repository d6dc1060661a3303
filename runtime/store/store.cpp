// The keyed-file store on SQLite.
//
// Each data file is one SQLite database (directory()/AGENCY.DAT ...):
//   records(recno INTEGER PRIMARY KEY, key BLOB, data BLOB, memo BLOB,
//           <one column per filter>)
//   free_recno(recno INTEGER PRIMARY KEY)   deleted numbers below the highest
//   layout(name TEXT PRIMARY KEY, value)    'layout', 'filters', 'key'
//   key_index: UNIQUE (key) WHERE key IS NOT NULL
//   <filter>_index: (key) WHERE key IS NOT NULL AND <filter> = '<value>'
//
// Invariants:
//  1. key is NULL exactly when every key component is null (blank string,
//     date 0) or build() left the record out as a duplicate; otherwise it is
//     the components' bytes, strings raw and longs big-endian with the sign
//     bit flipped, so that memcmp order is key order.
//  2. Key order is (key, recno); record-number order is recno.
//  3. The sequence position is a pair of bounds, `ahead` for next and `back`
//     for previous. A set leaves both inclusive on its point; a read or skip
//     leaves both exclusive on the entry reached. Positions are values, so a
//     write never invalidates them.
//  4. `live` is a statement stepping from the position in one direction
//     under one filter. It is trusted only while nothing moved the position
//     but itself and nothing was written; otherwise it is reset and the next
//     read starts a positioned query. Its state says whether it sits on a
//     row already read (kConsumed), on a row looked at but not read yet by
//     eof/bof (kPending), or past its last row (kDone).
//  5. Every add/put/del runs in one BEGIN IMMEDIATE transaction; on failure
//     it is rolled back and nothing in memory changes.
//  6. The file is held with exclusive locking from open to close: no other
//     program can read or write it meanwhile.
#include "runtime/store/store.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>

#include "runtime/fatal.h"
#include "runtime/store/backend.h"
#include "runtime/store/fault.h"
#include "runtime/store/key.h"

namespace store {
namespace {

constexpr int kApplicationId = 0x54415256;  // "TARV"
constexpr int kUserVersion = 1;

int g_code = 0;
std::uint64_t g_row_steps = 0;  // read statement steps, for row_steps()
std::string& g_text() {
  static std::string text;
  return text;
}
std::string& g_dir() {
  static std::string dir;
  return dir;
}
const char* g_vfs = nullptr;
File* g_open_files = nullptr;  // intrusive list through Impl::next_open
std::vector<File*> g_batch;    // the files of the open batch
int g_batch_broken = 0;        // a write broke the batch's transaction: its code
bool g_registered = false;

int set_code(int code) {
  g_code = code;
  g_text() = code == 0 ? "" : text_of(code);
  return code;
}

// Which column a statement reads, in every row-returning statement.
enum Col { kColRecno = 0, kColKey = 1, kColData = 2, kColMemo = 3 };

enum class Order : std::uint8_t { kRecno, kKey };

// A bound of the sequence: -1 before everything, +1 after everything, 0 at
// (key, recno), inclusive or not.
struct Bound {
  int inf = -1;
  std::string key;
  std::int64_t recno = 0;
  bool inclusive = true;
};

enum class Live : std::uint8_t { kNone, kConsumed, kPending, kDone };

// Statement kinds of the positioned queries: direction x bound kind.
enum Range { kGe, kGt, kLe, kLt, kAllFwd, kAllBack, kRangeCount };

std::string quote_id(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string quote_text(char v) {
  if (v == '\'') return "''''";
  if (static_cast<unsigned char>(v) >= 0x20 && static_cast<unsigned char>(v) < 0x7f)
    return std::string("'") + v + "'";
  char buf[32];
  std::snprintf(buf, sizeof buf, "CAST(X'%02X' AS TEXT)", static_cast<unsigned char>(v));
  return buf;
}

}  // namespace

struct File::Impl {
  const FileDecl& decl;
  unsigned char* record;
  unsigned char* memo;
  sqlite3* db = nullptr;
  File* next_open = nullptr;
  bool key_ok = false;  // key and filter indexes present and current

  std::int64_t current = 0;
  Order order = Order::kRecno;
  Bound ahead, back;
  sqlite3_stmt* live = nullptr;
  int live_dir = 0;
  int live_filter = -1;
  Live live_state = Live::kNone;

  // Prepared statements, made on first use and kept until close.
  static constexpr int kMaxFilters = 7;
  sqlite3_stmt* range[2][kRangeCount][kMaxFilters + 1] = {};  // [order][range][filter + 1]
  sqlite3_stmt* get_recno = nullptr;
  sqlite3_stmt* get_key = nullptr;
  sqlite3_stmt* dup = nullptr;
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* update = nullptr;
  sqlite3_stmt* remove = nullptr;
  sqlite3_stmt* free_min = nullptr;
  sqlite3_stmt* free_take = nullptr;
  sqlite3_stmt* free_add = nullptr;
  sqlite3_stmt* max_recno = nullptr;
  sqlite3_stmt* free_has = nullptr;
  sqlite3_stmt* live_has = nullptr;
  sqlite3_stmt* begin = nullptr;
  sqlite3_stmt* commit = nullptr;
  sqlite3_stmt* rollback = nullptr;
  sqlite3_stmt* savepoint = nullptr;
  sqlite3_stmt* release = nullptr;
  sqlite3_stmt* rollback_to = nullptr;

  // The state of one record number: its row and its free-list entry. Each
  // write touches exactly one record number, so this is all it can change.
  struct Snapshot {
    std::int64_t recno = 0;
    bool row = false;
    bool key_null = true;
    std::string key, data, memo;
    bool free = false;
  };

  // What to bring back after a COMMIT that failed, perhaps after its commit
  // point: the record numbers' states and, for a batch, every number above
  // `above` (added by it) removed.
  static constexpr std::int64_t kNoneAdded = INT64_MAX;
  struct Undo {
    std::vector<Snapshot> records;
    std::int64_t above = kNoneAdded;
  };
  // Every operation tries it first; no write goes ahead of it.
  Undo pending;
  bool pending_restore = false;

  // Inside a batch: the transaction stays open across writes, and
  // batch_undo holds what the batch changed, for a commit that fails on a
  // later file after this one's has gone through.
  bool in_batch = false;
  Undo batch_undo;
  std::unordered_set<std::int64_t> batch_seen;

  Impl(const FileDecl& s, void* r, void* m)
      : decl(s), record(static_cast<unsigned char*>(r)), memo(static_cast<unsigned char*>(m)) {}

  std::string path() const { return directory() + "/" + decl.file_name; }

  // --- keys -------------------------------------------------------------

  bool key_of(const unsigned char* rec, std::string& out) const {
    return store::key_of(decl, rec, out);
  }

  // --- statements -------------------------------------------------------

  sqlite3_stmt* prepare(sqlite3_stmt*& slot, const std::string& sql) {
    if (slot == nullptr && sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &slot,
                                              nullptr) != SQLITE_OK) {
      sqlite3_finalize(slot);
      slot = nullptr;
    }
    return slot;
  }

  std::string filter_column(int filter) const {
    return quote_id(decl.filters[static_cast<std::size_t>(filter)].name);
  }
  std::string filter_condition(int filter) const {
    const FilterDecl& fl = decl.filters[static_cast<std::size_t>(filter)];
    return filter_column(filter) + " = " + quote_text(fl.value);
  }

  // The positioned query of an order, range kind and filter (-1 none). The
  // key-order ones repeat the index condition so that the planner uses the
  // partial index (it does not otherwise for a row-value range).
  sqlite3_stmt* range_stmt(Order o, Range r, int filter) {
    if (filter + 1 >= kMaxFilters + 1) return nullptr;
    sqlite3_stmt*& slot = range[static_cast<int>(o)][r][filter + 1];
    if (slot) return slot;
    std::string where;
    std::string ord;
    const bool key = o == Order::kKey;
    if (key) where = "key IS NOT NULL";
    if (filter >= 0) where += (where.empty() ? "" : " AND ") + filter_condition(filter);
    static const char* const kOps[] = {">=", ">", "<=", "<"};
    if (r != kAllFwd && r != kAllBack) {
      where += where.empty() ? "" : " AND ";
      where += key ? std::string("(key, recno) ") + kOps[r] + " (?1, ?2)"
                   : std::string("recno ") + kOps[r] + " ?2";
    }
    const bool desc = r == kLe || r == kLt || r == kAllBack;
    ord = key ? (desc ? "key DESC, recno DESC" : "key, recno") : (desc ? "recno DESC" : "recno");
    std::string sql = "SELECT recno, key, data, memo FROM records";
    if (!where.empty()) sql += " WHERE " + where;
    sql += " ORDER BY " + ord;
    return prepare(slot, sql);
  }

  std::string filter_columns_list() const {
    std::string s;
    for (std::size_t i = 0; i < decl.filters.size(); ++i)
      s += ", " + filter_column(static_cast<int>(i));
    return s;
  }

  sqlite3_stmt* insert_stmt() {
    std::string cols = "recno, key, data, memo" + filter_columns_list();
    std::string vals = "?1, ?2, ?3, ?4";
    for (std::size_t i = 0; i < decl.filters.size(); ++i) vals += ", ?" + std::to_string(5 + i);
    return prepare(insert, "INSERT INTO records(" + cols + ") VALUES(" + vals + ")");
  }
  sqlite3_stmt* update_stmt() {
    std::string set = "key = ?2, data = ?3, memo = ?4";
    for (std::size_t i = 0; i < decl.filters.size(); ++i)
      set += ", " + filter_column(static_cast<int>(i)) + " = ?" + std::to_string(5 + i);
    return prepare(update, "UPDATE records SET " + set + " WHERE recno = ?1");
  }

  // Binds ?2 key, ?3 data, ?4 memo, ?5.. filter columns from the buffer.
  void bind_record(sqlite3_stmt* st, const unsigned char* rec, const unsigned char* mem) {
    std::string key;
    if (key_of(rec, key))
      sqlite3_bind_blob(st, 2, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    else
      sqlite3_bind_null(st, 2);
    sqlite3_bind_blob(st, 3, rec, decl.record_size, SQLITE_STATIC);
    if (decl.memo_size > 0 && mem)
      sqlite3_bind_blob(st, 4, mem, decl.memo_size, SQLITE_STATIC);
    else
      sqlite3_bind_null(st, 4);
    for (std::size_t i = 0; i < decl.filters.size(); ++i) {
      const FieldDecl& fs = decl.fields[static_cast<std::size_t>(decl.filters[i].field)];
      sqlite3_bind_text(st, static_cast<int>(5 + i), reinterpret_cast<const char*>(rec + fs.offset),
                        fs.size, SQLITE_STATIC);
    }
  }

  template <class Fn>
  void each_statement(Fn fn) {
    for (auto& o : range)
      for (auto& r : o)
        for (auto*& s : r) fn(s);
    for (sqlite3_stmt** s : {&get_recno, &get_key, &dup, &insert, &update, &remove, &free_min,
                             &free_take, &free_add, &max_recno, &free_has, &live_has, &begin,
                             &commit, &rollback, &savepoint, &release, &rollback_to})
      fn(*s);
  }

  void finalize_all() {
    each_statement([](sqlite3_stmt*& s) {
      sqlite3_finalize(s);
      s = nullptr;
    });
    live = nullptr;
    live_state = Live::kNone;
  }

  void drop_live() {
    if (live) sqlite3_reset(live);
    live = nullptr;
    live_state = Live::kNone;
  }

  // --- rows -------------------------------------------------------------

  // Checks the row the statement sits on; 0, or 38 / 60 for a damaged one.
  int check_row(sqlite3_stmt* st) const {
    if (sqlite3_column_type(st, kColData) != SQLITE_BLOB ||
        sqlite3_column_bytes(st, kColData) != decl.record_size)
      return kInvalidKey;
    if (decl.memo_size > 0 && (sqlite3_column_type(st, kColMemo) != SQLITE_BLOB ||
                               sqlite3_column_bytes(st, kColMemo) != decl.memo_size))
      return kInvalidMemo;
    return 0;
  }

  // Copies the row into the buffer (and memo) and makes it current.
  void load(sqlite3_stmt* st) {
    std::memcpy(record, sqlite3_column_blob(st, kColData), decl.record_size);
    if (decl.memo_size > 0 && memo)
      std::memcpy(memo, sqlite3_column_blob(st, kColMemo), decl.memo_size);
    current = sqlite3_column_int64(st, kColRecno);
  }

  // Makes the row the position of the sequence (both bounds exclusive).
  void position_at(sqlite3_stmt* st) {
    Bound b;
    b.inf = 0;
    b.recno = sqlite3_column_int64(st, kColRecno);
    if (order == Order::kKey) {
      const void* k = sqlite3_column_blob(st, kColKey);
      b.key.assign(static_cast<const char*>(k),
                   static_cast<std::size_t>(sqlite3_column_bytes(st, kColKey)));
    }
    b.inclusive = false;
    ahead = b;
    back = std::move(b);
  }

  // Moves the live statement (or a new positioned one) onto the next entry
  // in direction dir under filter. SQLITE_ROW: the statement sits on it
  // (state kPending until the caller takes it); SQLITE_DONE: none; else an
  // SQLite error.
  int peek(int dir, int filter) {
    if (live && live_dir == dir && live_filter == filter) {
      if (live_state == Live::kPending) return SQLITE_ROW;
      if (live_state == Live::kDone) return SQLITE_DONE;
    } else {
      drop_live();
      const Bound& b = dir > 0 ? ahead : back;
      if ((dir > 0 && b.inf > 0) || (dir < 0 && b.inf < 0)) {
        live_dir = dir;
        live_filter = filter;
        live_state = Live::kDone;
        live = range_stmt(order, kAllBack, filter);  // any slot: only its state is used
        return live ? SQLITE_DONE : sqlite3_errcode(db);
      }
      Range r;
      if (b.inf != 0)
        r = dir > 0 ? kAllFwd : kAllBack;
      else if (dir > 0)
        r = b.inclusive ? kGe : kGt;
      else
        r = b.inclusive ? kLe : kLt;
      sqlite3_stmt* st = range_stmt(order, r, filter);
      if (!st) return sqlite3_errcode(db) == SQLITE_OK ? SQLITE_ERROR : sqlite3_errcode(db);
      if (b.inf == 0) {
        sqlite3_bind_blob(st, 1, b.key.data(), static_cast<int>(b.key.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(st, 2, b.recno);
      }
      live = st;
      live_dir = dir;
      live_filter = filter;
    }
    ++g_row_steps;
    int rc = sqlite3_step(live);
    if (rc == SQLITE_ROW) {
      live_state = Live::kPending;
    } else if (rc == SQLITE_DONE) {
      live_state = Live::kDone;
    } else {
      drop_live();
    }
    return rc;
  }

  // Takes the pending row as the new position (after peek gave SQLITE_ROW).
  void take() {
    position_at(live);
    live_state = Live::kConsumed;
  }

  // --- writes -----------------------------------------------------------

  bool exec(sqlite3_stmt*& slot, const char* sql) {
    sqlite3_stmt* st = prepare(slot, sql);
    if (!st) return false;
    int rc = sqlite3_step(st);
    sqlite3_reset(st);
    return rc == SQLITE_DONE;
  }

  // Runs body (returning an SQLite code) inside one transaction; on any
  // failure rolls back and gives the store code.
  // Reads the state of recno into s; an SQLite code.
  int snapshot(std::int64_t recno, Snapshot& s) {
    s = Snapshot{};
    s.recno = recno;
    sqlite3_stmt* st =
        prepare(get_recno, "SELECT recno, key, data, memo FROM records WHERE recno = ?1");
    if (!st) return sqlite3_extended_errcode(db);
    sqlite3_bind_int64(st, 1, recno);
    int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
      auto blob = [&](int col) {
        const void* p = sqlite3_column_blob(st, col);
        return std::string(p ? static_cast<const char*>(p) : "",
                           static_cast<std::size_t>(sqlite3_column_bytes(st, col)));
      };
      s.row = true;
      s.key_null = sqlite3_column_type(st, kColKey) == SQLITE_NULL;
      s.key = blob(kColKey);
      s.data = blob(kColData);
      s.memo = blob(kColMemo);
    }
    sqlite3_reset(st);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return sqlite3_extended_errcode(db);
    st = prepare(free_has, "SELECT 1 FROM free_recno WHERE recno = ?1");
    if (!st) return sqlite3_extended_errcode(db);
    sqlite3_bind_int64(st, 1, recno);
    rc = sqlite3_step(st);
    s.free = rc == SQLITE_ROW;
    sqlite3_reset(st);
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? SQLITE_OK : sqlite3_extended_errcode(db);
  }

  static bool same(const Snapshot& a, const Snapshot& b) {
    return a.row == b.row && a.free == b.free &&
           (!a.row ||
            (a.key_null == b.key_null && a.key == b.key && a.data == b.data && a.memo == b.memo));
  }

  // Puts recno back as the snapshot has it (inside a transaction).
  int put_back(const Snapshot& s) {
    sqlite3_stmt* st = prepare(remove, "DELETE FROM records WHERE recno = ?1");
    sqlite3_bind_int64(st, 1, s.recno);
    int rc = run(st);
    if (rc == SQLITE_OK && s.row && (rc = insert_stmt() ? SQLITE_OK : SQLITE_ERROR) == SQLITE_OK) {
      std::vector<unsigned char> rec(decl.record_size, ' ');
      std::memcpy(rec.data(), s.data.data(), std::min(s.data.size(), rec.size()));
      sqlite3_bind_int64(insert, 1, s.recno);
      bind_record(insert, rec.data(), nullptr);
      sqlite3_bind_blob(insert, 3, s.data.data(), static_cast<int>(s.data.size()), SQLITE_STATIC);
      if (s.key_null)
        sqlite3_bind_null(insert, 2);
      else
        sqlite3_bind_blob(insert, 2, s.key.data(), static_cast<int>(s.key.size()), SQLITE_STATIC);
      if (decl.memo_size > 0)
        sqlite3_bind_blob(insert, 4, s.memo.data(), static_cast<int>(s.memo.size()), SQLITE_STATIC);
      rc = run(insert);
    }
    if (rc == SQLITE_OK) {
      st = prepare(free_take, "DELETE FROM free_recno WHERE recno = ?1");
      sqlite3_bind_int64(st, 1, s.recno);
      rc = run(st);
    }
    if (rc == SQLITE_OK && s.free) {
      st = prepare(free_add, "INSERT OR IGNORE INTO free_recno(recno) VALUES(?1)");
      sqlite3_bind_int64(st, 1, s.recno);
      rc = run(st);
    }
    return rc;
  }

  // Brings the undo's record numbers back, in a transaction of its own.
  int restore(const Undo& u) {
    int rc = exec(begin, "BEGIN IMMEDIATE") ? SQLITE_OK : sqlite3_extended_errcode(db);
    if (rc == SQLITE_OK && u.above != kNoneAdded) {
      for (const char* sql :
           {"DELETE FROM records WHERE recno > ?1", "DELETE FROM free_recno WHERE recno > ?1"}) {
        sqlite3_stmt* st = nullptr;
        rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
        if (rc == SQLITE_OK) {
          sqlite3_bind_int64(st, 1, u.above);
          rc = sqlite3_step(st) == SQLITE_DONE ? SQLITE_OK : sqlite3_extended_errcode(db);
        }
        sqlite3_finalize(st);
        if (rc != SQLITE_OK) break;
      }
    }
    for (std::size_t i = 0; rc == SQLITE_OK && i < u.records.size(); ++i)
      rc = put_back(u.records[i]);
    if (rc == SQLITE_OK && !exec(commit, "COMMIT")) rc = sqlite3_extended_errcode(db);
    if (rc != SQLITE_OK && !sqlite3_get_autocommit(db)) exec(rollback, "ROLLBACK");
    return rc;
  }

  // True when every record number of the undo is as it was, so that nothing
  // needs writing (a single write whose COMMIT failed before its commit point).
  bool unchanged(const Undo& u) {
    if (u.above != kNoneAdded) return false;
    for (const Snapshot& s : u.records) {
      Snapshot now;
      if (snapshot(s.recno, now) != SQLITE_OK || !same(s, now)) return false;
    }
    return true;
  }

  // Makes sure the record numbers a failed COMMIT wrote are as they were
  // before: reads them back and undoes the change if it is there. The fault
  // that broke the commit may still be there and make this fail too; every
  // later operation tries again. True once nothing is pending.
  bool settle() {
    if (pending_restore && (unchanged(pending) || restore(pending) == SQLITE_OK)) {
      pending_restore = false;
      pending = Undo{};
    }
    return !pending_restore;
  }

  // Runs body (returning an SQLite code) inside one transaction; on any
  // failure rolls back and gives the store code. body records, before it
  // changes anything, the state of the record number it writes. A COMMIT
  // can fail after its commit point (the last sync of the journal); the
  // change is then undone, so that a failure always means "not written"
  // and the caller may retry without writing twice. Inside a batch the body
  // runs under a savepoint of the batch's transaction instead.
  template <class Body>
  int write(Body body) {
    drop_live();
    if (!settle()) return kWriteFailed;
    if (in_batch) return write_in_batch(body);
    if (!exec(begin, "BEGIN IMMEDIATE")) return map_write(sqlite3_extended_errcode(db));
    Snapshot before;
    bool taken = false;
    int rc = body(before, taken);
    if (rc == SQLITE_OK) {
      if (exec(commit, "COMMIT")) return 0;
      rc = sqlite3_extended_errcode(db);
      if (!sqlite3_get_autocommit(db)) exec(rollback, "ROLLBACK");
      if (taken) {
        pending = Undo{};
        pending.records.push_back(std::move(before));
        pending_restore = true;
        settle();
      }
      return map_write(rc);
    }
    if (!sqlite3_get_autocommit(db)) exec(rollback, "ROLLBACK");
    return map_write(rc);
  }

  template <class Body>
  int write_in_batch(Body body) {
    if (g_batch_broken) return g_batch_broken;
    int rc = exec(savepoint, "SAVEPOINT op") ? SQLITE_OK : sqlite3_extended_errcode(db);
    Snapshot before;
    bool taken = false;
    if (rc == SQLITE_OK) rc = body(before, taken);
    if (rc == SQLITE_OK && exec(release, "RELEASE op")) {
      // Numbers above `above` are undone wholesale; the others one by one,
      // as they were when the batch first touched them.
      if (taken && before.recno <= batch_undo.above && batch_seen.insert(before.recno).second)
        batch_undo.records.push_back(std::move(before));
      return 0;
    }
    if (rc == SQLITE_OK) rc = sqlite3_extended_errcode(db);
    if (sqlite3_get_autocommit(db)) return g_batch_broken = map_write(rc);  // the batch is gone
    exec(rollback_to, "ROLLBACK TO op");
    exec(release, "RELEASE op");
    return map_write(rc);
  }

  static int map_write(int rc) {
    switch (rc & 0xff) {
      case SQLITE_OK:
      case SQLITE_DONE:
        return kWriteFailed;
      case SQLITE_CONSTRAINT:
        return kDuplicate;
      case SQLITE_FULL:
        return kDiskFull;
      case SQLITE_READONLY:
        return kReadOnly;
      case SQLITE_BUSY:
      case SQLITE_LOCKED:
      case SQLITE_PERM:
      case SQLITE_CANTOPEN:
      case SQLITE_AUTH:
        return kAccessDenied;
      case SQLITE_CORRUPT:
        return kInvalidKey;
      case SQLITE_NOTADB:
        return kMismatch;
      default:
        return kWriteFailed;
    }
  }

  // Runs a single-statement write step; SQLITE_OK when it finished.
  static int run(sqlite3_stmt* st) {
    if (!st) return SQLITE_ERROR;
    int rc = sqlite3_step(st);
    int ext = rc == SQLITE_DONE ? SQLITE_OK : sqlite3_extended_errcode(sqlite3_db_handle(st));
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    return ext == SQLITE_OK && rc != SQLITE_DONE ? SQLITE_ERROR : ext;
  }
};

namespace {

// Code for a failure met while reading (damage or I/O).
int map_read(int rc) {
  switch (rc & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return kInvalidKey;
    case SQLITE_IOERR:
      return kReadFailed;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return kAccessDenied;
    default:
      return kReadFailed;
  }
}

[[noreturn]] void die(const char* operation, int code) {
  set_code(code);
  rt::fatal(operation, code, text_of(code));
}

File::Impl* open_impl(File& f) {
  File::Impl& d = f.impl();
  if (!d.db) return nullptr;
  if (d.pending_restore) {
    d.drop_live();
    d.settle();
  }
  return &d;
}

void link_open(File& f) {
  f.impl().next_open = g_open_files;
  g_open_files = &f;
  if (!g_registered) {
    g_registered = true;
    rt::at_exit(close_all);
  }
}

void unlink_open(File& f) {
  for (File** p = &g_open_files; *p; p = &(*p)->impl().next_open) {
    if (*p == &f) {
      *p = f.impl().next_open;
      f.impl().next_open = nullptr;
      return;
    }
  }
}

// The layout signature: everything a record's bytes and key depend on.
std::string layout_signature(const FileDecl& s) {
  std::string out =
      "file " + std::string(s.file_name) + "\nrecord " + std::to_string(s.record_size) + "\n";
  for (const FieldDecl& f : s.fields)
    out += std::string("field ") + f.name + (f.type == FieldType::kString ? " STRING " : " LONG ") +
           std::to_string(f.offset) + " " + std::to_string(f.size) + "\n";
  out += std::string("key ") + s.key_name;
  for (int k : s.key_fields) out += " " + std::to_string(k);
  out += "\nmemo " + std::to_string(s.memo_size) + "\n";
  return out;
}

std::string filter_signature(const FileDecl& s) {
  std::string out;
  for (const FilterDecl& f : s.filters)
    out += std::string("filter ") + f.name + " " + std::to_string(f.field) + " " +
           std::string(1, f.value) + "\n";
  return out;
}

// One value of the layout table, or nullopt-like empty + false.
bool read_layout(sqlite3* db, const char* name, std::string& out, int& rc) {
  sqlite3_stmt* st = nullptr;
  rc = sqlite3_prepare_v2(db, "SELECT value FROM layout WHERE name = ?1", -1, &st, nullptr);
  if (rc != SQLITE_OK) return false;
  sqlite3_bind_text(st, 1, name, -1, SQLITE_STATIC);
  rc = sqlite3_step(st);
  bool found = rc == SQLITE_ROW;
  if (found) {
    const unsigned char* v = sqlite3_column_text(st, 0);
    out.assign(v ? reinterpret_cast<const char*>(v) : "",
               static_cast<std::size_t>(sqlite3_column_bytes(st, 0)));
    rc = SQLITE_OK;
  } else if (rc == SQLITE_DONE) {
    rc = SQLITE_OK;
  }
  sqlite3_finalize(st);
  return found;
}

int pragma_int(sqlite3* db, const char* sql, int& rc) {
  sqlite3_stmt* st = nullptr;
  int v = 0;
  rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
  if (rc == SQLITE_OK) {
    rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
      v = sqlite3_column_int(st, 0);
      rc = SQLITE_OK;
    }
  }
  sqlite3_finalize(st);
  return v;
}

bool has_object(sqlite3* db, const char* type, const std::string& name) {
  sqlite3_stmt* st = nullptr;
  bool found = false;
  if (sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE type = ?1 AND name = ?2", -1, &st,
                         nullptr) == SQLITE_OK) {
    sqlite3_bind_text(st, 1, type, -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    found = sqlite3_step(st) == SQLITE_ROW;
  }
  sqlite3_finalize(st);
  return found;
}

bool has_column(sqlite3* db, const std::string& name) {
  sqlite3_stmt* st = nullptr;
  bool found = false;
  if (sqlite3_prepare_v2(db, "SELECT 1 FROM pragma_table_info('records') WHERE name = ?1", -1, &st,
                         nullptr) == SQLITE_OK) {
    sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    found = sqlite3_step(st) == SQLITE_ROW;
  }
  sqlite3_finalize(st);
  return found;
}

int exec_all(sqlite3* db, const std::string& sql) {
  return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK
             ? SQLITE_OK
             : sqlite3_extended_errcode(db);
}

std::string index_name(const char* filter) { return std::string(filter) + "_index"; }

std::string key_index_sql() {
  return "CREATE UNIQUE INDEX key_index ON records(key) WHERE key IS NOT NULL";
}

std::string filter_index_sql(const File::Impl& d, int i) {
  return "CREATE INDEX " + quote_id(index_name(d.decl.filters[static_cast<std::size_t>(i)].name)) +
         " ON records(key) WHERE key IS NOT NULL AND " + d.filter_condition(i);
}

// Opens the connection with the pragmas every file gets.
int connect(const std::string& path, int flags, sqlite3** db) {
  int rc = sqlite3_open_v2(path.c_str(), db, flags, g_vfs);
  if (rc != SQLITE_OK) return rc;
  sqlite3_extended_result_codes(*db, 1);
  return exec_all(*db, "PRAGMA locking_mode = EXCLUSIVE; PRAGMA synchronous = FULL");
}

// Leftovers of a create that a crash interrupted: "<file>.new.<pid>" (and its
// journal) of a process that no longer runs. They never held records.
void remove_unfinished_creates(const File::Impl& f) {
  const std::string& dir = directory();
  const std::string prefix = std::string(f.decl.file_name) + ".new.";
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  while (const dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name.rfind(prefix, 0) != 0) continue;
    std::string rest = name.substr(prefix.size());
    const std::string journal = "-journal";
    if (rest.size() > journal.size() && rest.ends_with(journal))
      rest.resize(rest.size() - journal.size());
    if (rest.empty() || rest.find_first_not_of("0123456789") != std::string::npos) continue;
    long pid = std::strtol(rest.c_str(), nullptr, 10);
    if (pid > 0 && pid <= INT_MAX && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH))
      continue;
    ::unlink((dir + "/" + name).c_str());
  }
  ::closedir(d);
}

// Moves a whole new file to its name, never replacing a file already there:
// 0, or 5 when the name is taken. A journal left under the name by an
// earlier crash belongs to no file and would be rolled into the new one, so
// it goes first. The directory is synced so that the name survives a crash.
int put_in_place(const std::string& made, const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) return kAccessDenied;
  ::unlink((path + "-journal").c_str());
  int rc = static_cast<int>(
      ::syscall(SYS_renameat2, AT_FDCWD, made.c_str(), AT_FDCWD, path.c_str(), 1 /* NOREPLACE */));
  if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
    // No exclusive rename on this file system: a hard link is exclusive too.
    rc = ::link(made.c_str(), path.c_str());
    if (rc == 0) {
      ::unlink(made.c_str());
    } else if (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP) {
      // Neither: the name was free just now and one program uses the files.
      rc = ::lstat(path.c_str(), &st) == 0 ? -1 : ::rename(made.c_str(), path.c_str());
    }
  }
  if (rc != 0) return kAccessDenied;
  int dfd = ::open(directory().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return 0;
}

bool dir_exists(const std::string& dir) {
  struct stat st;
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A journal that SQLite would never play back (its header has no magic: a
// write killed before the journal's first sync, or one zeroed after its
// commit) belongs to no transaction. SQLite leaves such a file where it
// finds it; this removes it while the file is still held, so that nothing
// else can be starting a journal of its own meanwhile.
void remove_dead_journal(const File::Impl& d) {
  static const unsigned char kMagic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
  const char* file = sqlite3_db_filename(d.db, "main");
  if (file == nullptr || *file == '\0') return;
  const std::string journal = std::string(file) + "-journal";
  int fd = ::open(journal.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  unsigned char head[8] = {};
  const bool hot =
      ::read(fd, head, sizeof head) == sizeof head && std::memcmp(head, kMagic, 8) == 0;
  ::close(fd);
  if (!hot) ::unlink(journal.c_str());
}

void disconnect(File::Impl& d) {
  d.finalize_all();
  if (sqlite3_get_autocommit(d.db)) remove_dead_journal(d);
  sqlite3_close(d.db);
  d.db = nullptr;
}

// The code for a failure met while opening or checking a file.
int open_failure(int rc) {
  switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
      return kAccessDenied;
    case SQLITE_IOERR:
    case SQLITE_NOMEM:
      return kReadFailed;
    default:
      return kMismatch;
  }
}

// Checks an open connection against the declared layout, reading only: 0
// (key_ok: the key and filter indexes are present and current), or 27 and
// the codes of open_failure.
int check_layout(sqlite3* db, const FileDecl& decl, bool& key_ok) {
  int rc = SQLITE_OK;
  int app = pragma_int(db, "PRAGMA application_id", rc);
  if (rc != SQLITE_OK) return open_failure(rc);
  int ver = pragma_int(db, "PRAGMA user_version", rc);
  if (rc != SQLITE_OK) return open_failure(rc);
  if (app != kApplicationId || ver != kUserVersion) return kMismatch;
  std::string layout, filters, key_state;
  if (!read_layout(db, "layout", layout, rc))
    return rc == SQLITE_OK || (rc & 0xff) == SQLITE_ERROR ? kMismatch : open_failure(rc);
  if (layout != layout_signature(decl)) return kMismatch;
  read_layout(db, "filters", filters, rc);
  if (rc != SQLITE_OK) return open_failure(rc);
  read_layout(db, "key", key_state, rc);
  if (rc != SQLITE_OK) return open_failure(rc);
  if (!has_object(db, "table", "records") || !has_object(db, "table", "free_recno"))
    return kMismatch;
  key_ok = key_state == "current" && has_object(db, "index", "key_index") &&
           filters == filter_signature(decl);
  for (std::size_t i = 0; key_ok && i < decl.filters.size(); ++i)
    key_ok = has_column(db, decl.filters[i].name) &&
             has_object(db, "index", index_name(decl.filters[i].name));
  return 0;
}

}  // namespace

namespace detail {
void use_vfs(const char* name) { g_vfs = name; }

std::vector<std::string> query_plans(File& f) {
  std::vector<std::string> out;
  File::Impl* d = open_impl(f);
  if (!d) return out;
  std::vector<sqlite3_stmt*> all;
  d->each_statement([&](sqlite3_stmt*& s) {
    if (s) all.push_back(s);
  });
  for (sqlite3_stmt* s : all) {
    std::string line = std::string(sqlite3_sql(s)) + " => ";
    sqlite3_stmt* q = nullptr;
    if (sqlite3_prepare_v2(d->db, (std::string("EXPLAIN QUERY PLAN ") + sqlite3_sql(s)).c_str(), -1,
                           &q, nullptr) == SQLITE_OK) {
      const char* sep = "";
      while (sqlite3_step(q) == SQLITE_ROW) {
        line += sep;
        line += reinterpret_cast<const char*>(sqlite3_column_text(q, 3));
        sep = "; ";
      }
    }
    sqlite3_finalize(q);
    out.push_back(line);
  }
  return out;
}
}  // namespace detail

const char* text_of(int code) {
  switch (code) {
    case kOk:
      return "";
    case kFileNotFound:
      return "FILE NOT FOUND";
    case kPathNotFound:
      return "PATH NOT FOUND";
    case kAccessDenied:
      return "ACCESS DENIED";
    case kMismatch:
      return "DATA FILE DOES NOT MATCH PROGRAM";
    case kNotAvailable:
      return "RECORD NOT AVAILABLE";
    case kNotFound:
      return "RECORD NOT FOUND";
    case kInvalidKey:
      return "INVALID KEY FILE";
    case kDuplicate:
      return "CREATES DUPLICATE KEY";
    case kRebuild:
      return "KEY FILE MUST BE REBUILT";
    case kAlreadyOpen:
      return "FILE ALREADY OPEN";
    case kInvalidMemo:
      return "INVALID MEMO FILE";
    case kDiskFull:
      return "DISK FULL";
    case kWriteFailed:
      return "WRITE ERROR";
    case kReadOnly:
      return "FILE IS READ ONLY";
    case kFileNotOpen:
      return "FILE NOT OPEN";
    case kReadFailed:
      return "READ ERROR";
    case kNotSupported:
      return "NOT SUPPORTED";
    case kInUse:
      return "RECORD IN USE";
    case kChanged:
      return "RECORD CHANGED BY ANOTHER USER";
    default:
      return "UNKNOWN ERROR";
  }
}

File::File(const FileDecl& decl, void* record, void* memo)
    : impl_(std::make_unique<Impl>(decl, record, memo)) {
  declare_file(decl);
}

File::~File() {
  forget_file(impl_->decl);
  if (impl_->db) {
    unlink_open(*this);
    disconnect(*impl_);
  }
}

const FileDecl& File::decl() const { return impl_->decl; }

void set_directory(const std::string& dir) { g_dir() = dir; }
const std::string& directory() { return g_dir(); }

int open(File& f) {
  File::Impl& d = f.impl();
  if (d.db) return set_code(kAlreadyOpen);
  if (!dir_exists(directory())) return set_code(kPathNotFound);
  const std::string path = d.path();
  remove_unfinished_creates(d);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0)
    return set_code(errno == ENOENT ? kFileNotFound : kAccessDenied);
  if (!S_ISREG(st.st_mode)) return set_code(kMismatch);
  if (st.st_size == 0) return set_code(kMismatch);
  // A file without write permission is read-only even to a user who could
  // write it anyway.
  if (::access(path.c_str(), R_OK | W_OK) != 0 || (st.st_mode & S_IWUSR) == 0 ||
      ::access(directory().c_str(), W_OK | X_OK) != 0)
    return set_code(kAccessDenied);

  sqlite3* db = nullptr;
  int rc = connect(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, &db);
  int code = 0;
  auto fail = [&](int c) {
    sqlite3_close(db);
    return set_code(c);
  };
  if (rc != SQLITE_OK) return fail(open_failure(rc));
  if (sqlite3_db_readonly(db, "main") == 1) return fail(kAccessDenied);
  bool key_ok = false;
  if ((code = check_layout(db, d.decl, key_ok)) != 0) return fail(code);

  // Take the write lock now, so that a second program is refused here and
  // not at its first write. Changes no byte of the file.
  rc = exec_all(db, "BEGIN EXCLUSIVE; COMMIT");
  if (rc != SQLITE_OK) {
    if (!sqlite3_get_autocommit(db)) exec_all(db, "ROLLBACK");
    return fail(open_failure(rc));
  }

  d.db = db;
  d.key_ok = key_ok;
  d.current = 0;
  d.order = Order::kRecno;
  d.ahead = Bound{};
  d.back = Bound{};
  d.back.inf = 1;
  d.live = nullptr;
  d.live_state = Live::kNone;
  link_open(f);
  code = d.key_ok ? kOk : kRebuild;
  return set_code(code);
}

int create(File& f) {
  File::Impl& d = f.impl();
  if (d.db) return set_code(kAlreadyOpen);
  if (!dir_exists(directory())) return set_code(kPathNotFound);
  const std::string path = d.path();
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 || errno != ENOENT) return set_code(kAccessDenied);
  if (::access(directory().c_str(), W_OK | X_OK) != 0) return set_code(kAccessDenied);
  // The file is made whole under a name of its own and only then put in
  // place, so a crash during create leaves no half-made data file behind
  // (which every later start would refuse), and a second program creating
  // the same file at the same moment finds either nothing or a whole file.
  remove_unfinished_creates(d);
  const std::string made = path + ".new." + std::to_string(::getpid());
  ::unlink(made.c_str());
  ::unlink((made + "-journal").c_str());
  int fd = ::open(made.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return set_code(kAccessDenied);
  ::close(fd);

  sqlite3* db = nullptr;
  int rc = connect(made, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, &db);
  if (rc == SQLITE_OK) {
    std::string columns;
    for (std::size_t i = 0; i < d.decl.filters.size(); ++i)
      columns += ", " + d.filter_column(static_cast<int>(i)) + " TEXT";
    std::string sql =
        "PRAGMA journal_mode = DELETE; BEGIN IMMEDIATE; PRAGMA application_id = " +
        std::to_string(kApplicationId) + "; PRAGMA user_version = " + std::to_string(kUserVersion) +
        "; CREATE TABLE layout(name TEXT PRIMARY KEY, value TEXT NOT NULL);"
        "CREATE TABLE free_recno(recno INTEGER PRIMARY KEY);"
        "CREATE TABLE records(recno INTEGER PRIMARY KEY, key BLOB, data BLOB NOT NULL, "
        "memo BLOB" +
        columns + ");" + key_index_sql() + ";";
    for (std::size_t i = 0; i < d.decl.filters.size(); ++i)
      sql += filter_index_sql(d, static_cast<int>(i)) + ";";
    rc = exec_all(db, sql);
    sqlite3_stmt* st = nullptr;
    if (rc == SQLITE_OK)
      rc = sqlite3_prepare_v2(db, "INSERT INTO layout(name, value) VALUES(?1, ?2)", -1, &st,
                              nullptr);
    const std::string values[3][2] = {{"layout", layout_signature(d.decl)},
                                      {"filters", filter_signature(d.decl)},
                                      {"key", "current"}};
    for (const auto& v : values) {
      if (rc != SQLITE_OK) break;
      sqlite3_bind_text(st, 1, v[0].c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(st, 2, v[1].c_str(), -1, SQLITE_STATIC);
      rc = sqlite3_step(st) == SQLITE_DONE ? SQLITE_OK : sqlite3_extended_errcode(db);
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    if (rc == SQLITE_OK) rc = exec_all(db, "COMMIT");
  }
  int code = rc == SQLITE_OK ? 0 : File::Impl::map_write(rc);
  sqlite3_close(db);
  if (code == 0) code = put_in_place(made, path);
  if (code != 0) {
    ::unlink(made.c_str());
    ::unlink((made + "-journal").c_str());
    return set_code(code);
  }
  return open(f);
}

int build(File& f) {
  File::Impl* d = open_impl(f);
  if (!d) return set_code(kFileNotOpen);
  const FileDecl& decl = d->decl;
  sqlite3* db = d->db;
  d->finalize_all();  // statements may name the indexes being replaced
  int code = d->write([&](File::Impl::Snapshot&, bool&) {
    std::string sql = "DROP INDEX IF EXISTS key_index;";
    for (std::size_t i = 0; i < decl.filters.size(); ++i) {
      sql += "DROP INDEX IF EXISTS " + quote_id(index_name(decl.filters[i].name)) + ";";
      if (!has_column(db, decl.filters[i].name))
        sql += "ALTER TABLE records ADD COLUMN " + d->filter_column(static_cast<int>(i)) + " TEXT;";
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
      set += ", " + d->filter_column(static_cast<int>(i)) + " = ?" + std::to_string(5 + i);
    rc = sqlite3_prepare_v2(
        db, "SELECT recno, data FROM records WHERE recno > ?1 ORDER BY recno LIMIT 4096", -1, &sel,
        nullptr);
    if (rc == SQLITE_OK)
      rc = sqlite3_prepare_v2(db,
                              ("UPDATE OR IGNORE records SET " + set + " WHERE recno = ?1").c_str(),
                              -1, &upd, nullptr);
    std::int64_t last = 0;
    std::vector<std::pair<std::int64_t, std::string>> batch;
    std::vector<unsigned char> rec(decl.record_size);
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
        std::memcpy(rec.data(), data.data(), decl.record_size);
        sqlite3_bind_int64(upd, 1, recno);
        d->bind_record(upd, rec.data(), nullptr);
        rc = File::Impl::run(upd);
        if (rc != SQLITE_OK) break;
      }
      last = batch.back().first;
    }
    sqlite3_finalize(sel);
    sqlite3_finalize(upd);
    if (rc != SQLITE_OK) return rc;
    sql.clear();
    for (std::size_t i = 0; i < decl.filters.size(); ++i)
      sql += filter_index_sql(*d, static_cast<int>(i)) + ";";
    sql += "INSERT OR REPLACE INTO layout(name, value) VALUES('key', 'current');";
    rc = exec_all(db, sql);
    if (rc != SQLITE_OK) return rc;
    sqlite3_stmt* st = nullptr;
    rc = sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO layout(name, value) VALUES('filters', ?1)",
                            -1, &st, nullptr);
    if (rc == SQLITE_OK) {
      std::string sig = filter_signature(decl);
      sqlite3_bind_text(st, 1, sig.c_str(), -1, SQLITE_TRANSIENT);
      rc = sqlite3_step(st) == SQLITE_DONE ? SQLITE_OK : sqlite3_extended_errcode(db);
    }
    sqlite3_finalize(st);
    return rc;
  });
  if (code == 0) d->key_ok = true;
  return set_code(code);
}

void close(File& f) {
  if (std::find(g_batch.begin(), g_batch.end(), &f) != g_batch.end()) rollback();
  File::Impl* d = open_impl(f);  // a last try at a pending undo
  if (!d) return;
  d->pending_restore = false;
  unlink_open(f);
  disconnect(*d);
  d->current = 0;
}

void close_all() {
  while (g_open_files) close(*g_open_files);
}

namespace {

void start(File::Impl& d, Order o, Bound ahead, Bound back) {
  d.drop_live();
  d.order = o;
  d.ahead = std::move(ahead);
  d.back = std::move(back);
}

Bound at_end(int inf) {
  Bound b;
  b.inf = inf;
  return b;
}

void set_point(Key k, std::int64_t n) {
  File::Impl* d = open_impl(*k.file);
  if (!d) return void(set_code(kFileNotOpen));
  Bound b;
  b.inf = 0;
  d->key_of(d->record, b.key);
  b.recno = n;
  b.inclusive = true;
  start(*d, Order::kKey, b, b);
  set_code(0);
}

// Reads the next entry of direction dir under filter into the buffer.
int read_step(File& f, int dir, int filter, const char* op) {
  File::Impl* d = open_impl(f);
  if (!d) return set_code(kFileNotOpen);
  if (filter < 0 || filter >= static_cast<int>(d->decl.filters.size())) filter = -1;
  int rc = d->peek(dir, filter);
  if (rc == SQLITE_DONE) return set_code(kNotAvailable);
  if (rc != SQLITE_ROW) die(op, map_read(rc));
  if (int bad = d->check_row(d->live)) {
    d->drop_live();
    die(op, bad);
  }
  d->load(d->live);
  d->take();
  return set_code(0);
}

bool at_edge(File& f, int dir, int filter, const char* op) {
  File::Impl* d = open_impl(f);
  if (!d) {
    set_code(kFileNotOpen);
    return true;
  }
  if (filter < 0 || filter >= static_cast<int>(d->decl.filters.size())) filter = -1;
  int rc = d->peek(dir, filter);
  if (rc == SQLITE_DONE) return true;
  if (rc != SQLITE_ROW) die(op, map_read(rc));
  return false;
}

int get_row(File::Impl& d, sqlite3_stmt* st, const char* op) {
  ++g_row_steps;
  int rc = sqlite3_step(st);
  if (rc == SQLITE_ROW) {
    if (int bad = d.check_row(st)) {
      sqlite3_reset(st);
      die(op, bad);
    }
    d.load(st);
    sqlite3_reset(st);
    return set_code(0);
  }
  sqlite3_reset(st);
  d.current = 0;
  if (rc == SQLITE_DONE) return set_code(kNotFound);
  die(op, map_read(rc));
}

}  // namespace

void set(File& f) {
  File::Impl* d = open_impl(f);
  if (!d) return void(set_code(kFileNotOpen));
  start(*d, Order::kRecno, at_end(-1), at_end(1));
  set_code(0);
}

void set(Key k) {
  File::Impl* d = open_impl(*k.file);
  if (!d) return void(set_code(kFileNotOpen));
  start(*d, Order::kKey, at_end(-1), at_end(1));
  set_code(0);
}

void set(Key k, Key) { set_point(k, 0); }
void set(Key k, Key, std::int32_t n) { set_point(k, n); }

int next(File& f) { return read_step(f, 1, -1, "NEXT"); }
int previous(File& f) { return read_step(f, -1, -1, "PREVIOUS"); }
int next(File& f, int filter) { return read_step(f, 1, filter, "NEXT"); }
int previous(File& f, int filter) { return read_step(f, -1, filter, "PREVIOUS"); }

bool eof(File& f) { return at_edge(f, 1, -1, "EOF"); }
bool bof(File& f) { return at_edge(f, -1, -1, "BOF"); }
bool eof(File& f, int filter) { return at_edge(f, 1, filter, "EOF"); }
bool bof(File& f, int filter) { return at_edge(f, -1, filter, "BOF"); }

void skip(File& f, int n) {
  File::Impl* d = open_impl(f);
  if (!d) return void(set_code(kFileNotOpen));
  const int dir = n < 0 ? -1 : 1;
  for (int i = 0; i != n; i += dir) {
    int rc = d->peek(dir, -1);
    if (rc == SQLITE_DONE) {
      start(*d, d->order, at_end(dir), at_end(dir));
      break;
    }
    if (rc != SQLITE_ROW) die("SKIP", map_read(rc));
    d->take();
  }
  set_code(0);
}

int get(File& f, Key) {
  File::Impl* d = open_impl(f);
  if (!d) return set_code(kFileNotOpen);
  std::string key;
  if (!d->key_of(d->record, key)) {
    d->current = 0;
    return set_code(kNotFound);
  }
  sqlite3_stmt* st = d->prepare(
      d->get_key, "SELECT recno, key, data, memo FROM records WHERE key IS NOT NULL AND key = ?1");
  if (!st) die("GET", map_read(sqlite3_errcode(d->db)));
  sqlite3_bind_blob(st, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  return get_row(*d, st, "GET");
}

int get(File& f, std::int32_t n) {
  File::Impl* d = open_impl(f);
  if (!d) return set_code(kFileNotOpen);
  if (n <= 0) {
    d->current = 0;
    return set_code(kNotFound);
  }
  sqlite3_stmt* st =
      d->prepare(d->get_recno, "SELECT recno, key, data, memo FROM records WHERE recno = ?1");
  if (!st) die("GET", map_read(sqlite3_errcode(d->db)));
  sqlite3_bind_int64(st, 1, n);
  return get_row(*d, st, "GET");
}

std::int32_t pointer(File& f) {
  File::Impl* d = open_impl(f);
  return d ? static_cast<std::int32_t>(d->current) : 0;
}

int add(File& f) {
  File::Impl* d = open_impl(f);
  if (!d) return set_code(kFileNotOpen);
  std::int64_t recno = 0;
  int code = d->write([&](File::Impl::Snapshot& before, bool& taken) {
    // The lowest free number no record uses; an entry naming a live record
    // (planted, or left by another tool) is dropped on the way.
    bool reuse = false;
    int rc = SQLITE_OK;
    for (;;) {
      sqlite3_stmt* st = d->prepare(d->free_min, "SELECT min(recno) FROM free_recno");
      if (!st) return sqlite3_extended_errcode(d->db);
      rc = sqlite3_step(st);
      reuse = rc == SQLITE_ROW && sqlite3_column_type(st, 0) != SQLITE_NULL;
      if (reuse) recno = sqlite3_column_int64(st, 0);
      sqlite3_reset(st);
      if (rc != SQLITE_ROW) return sqlite3_extended_errcode(d->db);
      if (!reuse) break;
      st = d->prepare(d->live_has, "SELECT 1 FROM records WHERE recno = ?1");
      if (!st) return sqlite3_extended_errcode(d->db);
      sqlite3_bind_int64(st, 1, recno);
      rc = sqlite3_step(st);
      sqlite3_reset(st);
      if (rc == SQLITE_DONE && recno > 0) break;
      if (rc != SQLITE_ROW && rc != SQLITE_DONE) return sqlite3_extended_errcode(d->db);
      st = d->prepare(d->free_take, "DELETE FROM free_recno WHERE recno = ?1");
      if (!st) return sqlite3_extended_errcode(d->db);
      sqlite3_bind_int64(st, 1, recno);
      if ((rc = File::Impl::run(st)) != SQLITE_OK) return rc;
    }
    sqlite3_stmt* st = nullptr;
    if (!reuse) {
      st = d->prepare(d->max_recno, "SELECT max(recno) FROM records");
      if (!st) return sqlite3_extended_errcode(d->db);
      rc = sqlite3_step(st);
      recno = sqlite3_column_int64(st, 0) + 1;  // NULL reads as 0
      sqlite3_reset(st);
      if (rc != SQLITE_ROW) return sqlite3_extended_errcode(d->db);
      if (recno > INT32_MAX) return SQLITE_FULL;
    }
    // A batch undoes the numbers it adds above its start wholesale.
    const bool fresh = d->in_batch && recno > d->batch_undo.above;
    if (!fresh && (rc = d->snapshot(recno, before)) != SQLITE_OK) return rc;
    taken = !fresh;
    if (reuse) {
      st = d->prepare(d->free_take, "DELETE FROM free_recno WHERE recno = ?1");
      if (!st) return sqlite3_extended_errcode(d->db);
      sqlite3_bind_int64(st, 1, recno);
      if ((rc = File::Impl::run(st)) != SQLITE_OK) return rc;
    }
    st = d->insert_stmt();
    if (!st) return sqlite3_extended_errcode(d->db);
    sqlite3_bind_int64(st, 1, recno);
    d->bind_record(st, d->record, d->memo);
    return File::Impl::run(st);
  });
  if (code == 0) d->current = recno;
  return set_code(code);
}

namespace {

// put and del: one change to the current record; 33 when none is current.
template <class Change>
int change_current(File& f, Change change) {
  File::Impl* d = open_impl(f);
  if (!d) return set_code(kFileNotOpen);
  if (d->current == 0) return set_code(kNotAvailable);
  bool missing = false;
  int code = d->write([&](File::Impl::Snapshot& before, bool& taken) {
    if (int rc = d->snapshot(d->current, before)) return rc;
    taken = true;
    if (!before.row) {
      missing = true;
      return SQLITE_NOTFOUND;
    }
    return change(*d);
  });
  return set_code(missing ? kNotAvailable : code);
}

}  // namespace

int put(File& f) {
  return change_current(f, [](File::Impl& d) {
    sqlite3_stmt* st = d.update_stmt();
    if (!st) return sqlite3_extended_errcode(d.db);
    sqlite3_bind_int64(st, 1, d.current);
    d.bind_record(st, d.record, d.memo);
    return File::Impl::run(st);
  });
}

int del(File& f) {
  int code = change_current(f, [](File::Impl& d) {
    sqlite3_stmt* st = d.prepare(d.remove, "DELETE FROM records WHERE recno = ?1");
    if (!st) return sqlite3_extended_errcode(d.db);
    sqlite3_bind_int64(st, 1, d.current);
    if (int rc = File::Impl::run(st)) return rc;
    st = d.prepare(d.free_add, "INSERT OR IGNORE INTO free_recno(recno) VALUES(?1)");
    if (!st) return sqlite3_extended_errcode(d.db);
    sqlite3_bind_int64(st, 1, d.current);
    return File::Impl::run(st);
  });
  if (code == 0) f.impl().current = 0;
  return code;
}

bool duplicate(Key k) {
  File::Impl* d = open_impl(*k.file);
  if (!d) {
    set_code(kFileNotOpen);
    return false;
  }
  std::string key;
  if (!d->key_of(d->record, key)) return false;
  sqlite3_stmt* st = d->prepare(
      d->dup, "SELECT 1 FROM records WHERE key IS NOT NULL AND key = ?1 AND recno <> ?2 LIMIT 1");
  if (!st) die("DUPLICATE", map_read(sqlite3_errcode(d->db)));
  sqlite3_bind_blob(st, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int64(st, 2, d->current);
  ++g_row_steps;
  int rc = sqlite3_step(st);
  sqlite3_reset(st);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) die("DUPLICATE", map_read(rc));
  return rc == SQLITE_ROW;
}

void clear(File& f, int n) {
  File::Impl& d = f.impl();
  const unsigned char fill = n == 0 ? ' ' : (n < 0 ? 0x00 : 0xff);
  for (const FieldDecl& fs : d.decl.fields) {
    unsigned char* p = d.record + fs.offset;
    if (fs.type == FieldType::kString) {
      std::memset(p, fill, fs.size);
    } else {
      auto u = static_cast<std::uint32_t>(n == 0 ? 0 : (n < 0 ? INT32_MIN : INT32_MAX));
      for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(u >> (8 * i));
    }
  }
  if (d.memo && d.decl.memo_size > 0) std::memset(d.memo, fill, d.decl.memo_size);
}

void cache(Key k, double share) {
  File::Impl* d = open_impl(*k.file);
  if (!d || !(share > 0)) return;
  int rc = SQLITE_OK;
  std::int64_t pages = pragma_int(d->db, "PRAGMA page_count", rc);
  if (rc != SQLITE_OK) return;
  // Never below SQLite's default of about 2 MB, never above 8 MB: all five
  // files of a million records then stay well inside 64 MB in all, and a
  // larger cache makes no browse key measurably faster (the rest of the
  // file is in the system's page cache).
  const std::int64_t kMin = 2000 * 1024 / 4096, kMax = 8 * 1024 * 1024 / 4096;
  std::int64_t want = std::clamp(
      static_cast<std::int64_t>(static_cast<double>(pages) * std::min(share, 1.0)), kMin, kMax);
  exec_all(d->db, "PRAGMA cache_size = " + std::to_string(want));
}

// One program holds each file from open to close: nothing to hold, lock or
// keep still.
int hold(File&) { return set_code(0); }
void release(File&) {}
int lock(File&) { return set_code(0); }
int begin_snapshot() { return set_code(0); }
void end_snapshot() {}

std::uint64_t row_steps() { return g_row_steps; }

int errorcode() { return g_code; }
const std::string& error() { return g_text(); }
void set_error(int code) { set_code(code); }

namespace {

// Ends the batch state of a file; no record of it is current.
void end_batch(File::Impl& d) {
  d.in_batch = false;
  d.batch_undo = File::Impl::Undo{};
  d.batch_seen.clear();
  d.drop_live();
  d.current = 0;
}

// The highest record number the file has or lists as free (0 for none).
int highest_recno(sqlite3* db, std::int64_t& out) {
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db,
                              "SELECT max(coalesce((SELECT max(recno) FROM records), 0), "
                              "coalesce((SELECT max(recno) FROM free_recno), 0))",
                              -1, &st, nullptr);
  if (rc == SQLITE_OK) {
    rc = sqlite3_step(st) == SQLITE_ROW ? SQLITE_OK : sqlite3_extended_errcode(db);
    out = sqlite3_column_int64(st, 0);
  }
  sqlite3_finalize(st);
  return rc;
}

}  // namespace

int begin(const std::vector<File*>& files) {
  if (!g_batch.empty()) return set_code(kAlreadyOpen);
  g_batch_broken = 0;
  for (File* f : files) {
    File::Impl* d = open_impl(*f);
    int code = 0;
    std::int64_t above = 0;
    if (!d) {
      code = kFileNotOpen;
    } else if (d->in_batch) {
      continue;
    } else {
      d->drop_live();
      if (!d->settle())
        code = kWriteFailed;
      else if (!d->exec(d->begin, "BEGIN IMMEDIATE"))
        code = File::Impl::map_write(sqlite3_extended_errcode(d->db));
      else if (int rc = highest_recno(d->db, above)) {
        code = File::Impl::map_write(rc);
        d->exec(d->rollback, "ROLLBACK");
      }
    }
    if (code != 0) {
      rollback();
      return set_code(code);
    }
    d->in_batch = true;
    d->batch_undo.above = above;
    g_batch.push_back(f);
  }
  return set_code(0);
}

int commit() {
  std::vector<File*> files;
  files.swap(g_batch);
  int code = g_batch_broken;
  g_batch_broken = 0;
  std::size_t failed = files.size();  // the first file whose COMMIT failed
  for (std::size_t i = 0; code == 0 && i < files.size(); ++i) {
    File::Impl& d = files[i]->impl();
    if (!d.exec(d.commit, "COMMIT")) {
      code = File::Impl::map_write(sqlite3_extended_errcode(d.db));
      failed = i;
    }
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    File::Impl& d = files[i]->impl();
    if (!sqlite3_get_autocommit(d.db)) d.exec(d.rollback, "ROLLBACK");
    File::Impl::Undo undo = std::move(d.batch_undo);
    end_batch(d);
    // The files committed before the failure, and the failed one (its
    // COMMIT may have passed its commit point), are brought back.
    if (code != 0 && i <= failed && failed < files.size()) {
      d.pending = std::move(undo);
      d.pending_restore = true;
      d.settle();
    }
  }
  return set_code(code);
}

void rollback() {
  std::vector<File*> files;
  files.swap(g_batch);
  g_batch_broken = 0;
  for (File* f : files) {
    File::Impl& d = f->impl();
    if (!sqlite3_get_autocommit(d.db)) d.exec(d.rollback, "ROLLBACK");
    end_batch(d);
  }
}

std::int64_t count(File& f) {
  File::Impl* d = open_impl(f);
  if (!d) {
    set_code(kFileNotOpen);
    return -1;
  }
  sqlite3_stmt* st = nullptr;
  std::int64_t n = 0;
  int rc = sqlite3_prepare_v2(d->db, "SELECT count(*) FROM records", -1, &st, nullptr);
  if (rc == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) n = sqlite3_column_int64(st, 0);
  rc = rc == SQLITE_OK ? sqlite3_errcode(d->db) : rc;
  sqlite3_finalize(st);
  if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE) die("COUNT", map_read(rc));
  set_code(0);
  return n;
}

namespace {

// Steps a statement with no parameters, calling row for each row; an SQLite
// code.
template <class Row>
int each_row(sqlite3* db, const std::string& sql, Row row) {
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
  while (rc == SQLITE_OK && (rc = sqlite3_step(st)) == SQLITE_ROW) {
    row(st);
    rc = SQLITE_OK;
  }
  sqlite3_finalize(st);
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

std::string column_text(sqlite3_stmt* st, int col) {
  const unsigned char* t = sqlite3_column_text(st, col);
  return t ? reinterpret_cast<const char*>(t) : "";
}

}  // namespace

std::vector<Problem> verify(File& f) {
  std::vector<Problem> out;
  File::Impl* d = open_impl(f);
  if (!d) {
    set_code(kFileNotOpen);
    return out;
  }
  d->drop_live();
  const FileDecl& decl = d->decl;
  sqlite3* db = d->db;
  auto problem = [&](std::int64_t recno, std::string key, std::string what) {
    out.push_back({static_cast<std::int32_t>(recno), std::move(key), std::move(what)});
  };
  int rc = each_row(db, "PRAGMA integrity_check", [&](sqlite3_stmt* st) {
    std::string line = column_text(st, 0);
    if (line != "ok") problem(0, "", "integrity check: " + line);
  });
  if (!d->key_ok) problem(0, "", "key index must be rebuilt");

  // Each record against its key entry and filter columns. A record without
  // a key entry whose key another record holds was left out by build().
  sqlite3_stmt* holder = nullptr;
  if (rc == SQLITE_OK)
    rc = sqlite3_prepare_v2(db, "SELECT 1 FROM records WHERE key IS NOT NULL AND key = ?1", -1,
                            &holder, nullptr);
  std::string sql =
      "SELECT recno, key, data, memo" + d->filter_columns_list() + " FROM records ORDER BY recno";
  std::vector<unsigned char> rec(decl.record_size);
  if (rc == SQLITE_OK)
    rc = each_row(db, sql, [&](sqlite3_stmt* st) {
      const std::int64_t recno = sqlite3_column_int64(st, kColRecno);
      if (int bad = d->check_row(st)) {
        problem(recno, "", bad == kInvalidMemo ? "memo of wrong size" : "record of wrong size");
        if (bad == kInvalidKey) return;
      }
      std::memcpy(rec.data(), sqlite3_column_blob(st, kColData), decl.record_size);
      const std::string text = key_text(decl, rec.data());
      if (!d->key_ok) return;
      std::string key;
      const bool keyed = d->key_of(rec.data(), key);
      const bool stored = sqlite3_column_type(st, kColKey) != SQLITE_NULL;
      const std::string had(static_cast<const char*>(sqlite3_column_blob(st, kColKey)),
                            static_cast<std::size_t>(sqlite3_column_bytes(st, kColKey)));
      if (stored && (!keyed || had != key)) {
        problem(recno, text, "key entry does not match record");
      } else if (keyed && !stored) {
        sqlite3_bind_blob(holder, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        if (sqlite3_step(holder) != SQLITE_ROW)
          problem(recno, text, "record missing from key index");
        sqlite3_reset(holder);
      }
      for (std::size_t i = 0; i < decl.filters.size(); ++i) {
        const FieldDecl& fs = decl.fields[static_cast<std::size_t>(decl.filters[i].field)];
        const int col = 4 + static_cast<int>(i);
        const std::string want(reinterpret_cast<const char*>(rec.data() + fs.offset), fs.size);
        const std::string have(static_cast<const char*>(sqlite3_column_blob(st, col)),
                               static_cast<std::size_t>(sqlite3_column_bytes(st, col)));
        if (sqlite3_column_type(st, col) == SQLITE_NULL || have != want)
          problem(recno, text,
                  std::string("filter column ") + decl.filters[i].name + " does not match record");
      }
    });
  sqlite3_finalize(holder);
  if (rc == SQLITE_OK)
    rc = each_row(db,
                  "SELECT f.recno, r.data FROM free_recno f JOIN records r ON r.recno = f.recno "
                  "ORDER BY f.recno",
                  [&](sqlite3_stmt* st) {
                    std::string text;
                    if (sqlite3_column_bytes(st, 1) == decl.record_size)
                      text = key_text(
                          decl, static_cast<const unsigned char*>(sqlite3_column_blob(st, 1)));
                    problem(sqlite3_column_int64(st, 0), text, "free list names a live record");
                  });
  if (rc == SQLITE_OK)
    rc = each_row(db, "SELECT recno FROM free_recno WHERE recno <= 0 ORDER BY recno",
                  [&](sqlite3_stmt* st) {
                    problem(sqlite3_column_int64(st, 0), "", "free list entry out of range");
                  });
  if (rc != SQLITE_OK) {
    problem(0, "", std::string("read failed: ") + sqlite3_errstr(rc));
    return set_code(map_read(rc)), out;
  }
  set_code(0);
  return out;
}

namespace {

// True when path is, or is a journal of, a data file open in this program.
bool names_open_file(const std::string& path) {
  struct stat target;
  if (::stat(path.c_str(), &target) != 0) return false;
  for (File* f = g_open_files; f; f = f->impl().next_open) {
    for (const std::string& p : {f->impl().path(), f->impl().path() + "-journal"}) {
      struct stat st;
      if (::stat(p.c_str(), &st) == 0 && st.st_dev == target.st_dev && st.st_ino == target.st_ino)
        return true;
    }
  }
  return false;
}

void sync_directory_of(const std::string& path) {
  std::string dir =
      path.substr(0, path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/'));
  if (dir.empty()) dir = path.find('/') == 0 ? "/" : ".";
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

// Copies the whole database of `from` into a new file `made`, synced; an
// SQLite code. `made` must not exist.
int copy_database(sqlite3* from, const std::string& made) {
  sqlite3* to = nullptr;
  int rc = sqlite3_open_v2(made.c_str(), &to,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, g_vfs);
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

}  // namespace

int backup(File& f, const std::string& path) {
  File::Impl* d = open_impl(f);
  if (!d) return set_code(kFileNotOpen);
  if (d->in_batch || names_open_file(path)) return set_code(kAccessDenied);
  const std::string made = path + ".new." + std::to_string(::getpid());
  remove_made(made);
  int rc = copy_database(d->db, made);
  int code = rc == SQLITE_OK ? check_copy(d->decl, made) : File::Impl::map_write(rc);
  if (code == 0 && ::rename(made.c_str(), path.c_str()) != 0) code = kAccessDenied;
  if (code != 0) {
    remove_made(made);
    return set_code(code);
  }
  sync_directory_of(path);
  return set_code(0);
}

int check_copy(const FileDecl& decl, const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0)
    return set_code(errno == ENOENT ? kFileNotFound : kAccessDenied);
  if (!S_ISREG(st.st_mode) || st.st_size == 0) return set_code(kMismatch);
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, g_vfs);
  bool key_ok = false;
  int code = rc == SQLITE_OK ? check_layout(db, decl, key_ok) : open_failure(rc);
  if (code == 0) {
    rc = each_row(db, "PRAGMA integrity_check", [&](sqlite3_stmt* s) {
      if (column_text(s, 0) != "ok") code = kInvalidKey;
    });
    if (rc != SQLITE_OK && code == 0) code = map_read(rc);
  }
  sqlite3_close(db);
  if (code == 0 && !key_ok) code = kRebuild;
  return set_code(code);
}

int restore(const FileDecl& decl, const std::string& path) {
  if (!dir_exists(directory())) return set_code(kPathNotFound);
  for (File* f = g_open_files; f; f = f->impl().next_open)
    if (std::strcmp(f->decl().file_name, decl.file_name) == 0) return set_code(kAlreadyOpen);
  if (int code = check_copy(decl, path)) return code;
  const std::string target = directory() + "/" + decl.file_name;
  // Named as an unfinished create is, so that a crash leaves nothing that a
  // later open does not tidy away.
  const std::string made = target + ".new." + std::to_string(::getpid());
  remove_made(made);
  sqlite3* from = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &from, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, g_vfs);
  if (rc == SQLITE_OK) rc = copy_database(from, made);
  sqlite3_close(from);
  int code = rc == SQLITE_OK ? check_copy(decl, made) : File::Impl::map_write(rc);
  // The old file is held while it is replaced, so that no other copy of the
  // program opens it in between; one that holds it already refuses us.
  sqlite3* old = nullptr;
  struct stat st;
  if (code == 0 && ::lstat(target.c_str(), &st) == 0) {
    rc = connect(target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, &old);
    if (rc == SQLITE_OK) rc = exec_all(old, "BEGIN EXCLUSIVE; COMMIT");
    if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED) code = kAccessDenied;
  }
  if (code == 0 && ::rename(made.c_str(), target.c_str()) != 0) code = kAccessDenied;
  if (old) sqlite3_close(old);
  if (code != 0) {
    remove_made(made);
    return set_code(code);
  }
  sync_directory_of(target);
  return set_code(0);
}

}  // namespace store
