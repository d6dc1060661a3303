// One open SQLite data file: its statements, reads, writes and checks.
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "runtime/store/key.h"
#include "runtime/store/sqlite/sqlite.h"

namespace store::sqlite {
namespace {

using backend::Bound;
using backend::Order;
using backend::RecnoState;
using backend::RowView;
using backend::RowWrite;

// Which column a statement reads, in every row-returning statement.
enum Col { kColRecno = 0, kColKey = 1, kColData = 2, kColMemo = 3 };

// Statement kinds of the positioned queries: direction x bound kind.
enum Range { kGe, kGt, kLe, kLt, kAllFwd, kAllBack, kRangeCount };

// The pointers it stores belong to SQLite and hold only until the statement is stepped, reset or
// finalized. Column order must be that of Col, so each query whose rows come here selects recno,
// key, data, memo in that order.
void view_of(sqlite3_stmt* st, RowView& row) {
  row.recno = sqlite3_column_int64(st, kColRecno);
  const bool keyed = sqlite3_column_type(st, kColKey) != SQLITE_NULL;
  row.key = keyed ? static_cast<const unsigned char*>(sqlite3_column_blob(st, kColKey)) : nullptr;
  row.key_size = keyed ? static_cast<std::size_t>(sqlite3_column_bytes(st, kColKey)) : 0;
  // SQLite returns a null pointer for a zero-length blob. Pointing at "" keeps an empty key (size
  // 0, pointer set) distinct from a record without a key (null pointer), which fetch relies on.
  if (keyed && row.key == nullptr) row.key = reinterpret_cast<const unsigned char*>("");
  // A value of another storage class is reported as absent, null with size 0, rather than
  // converted to bytes. The memo below follows the same rule.
  const bool data = sqlite3_column_type(st, kColData) == SQLITE_BLOB;
  row.data = data ? static_cast<const unsigned char*>(sqlite3_column_blob(st, kColData)) : nullptr;
  row.data_size = data ? static_cast<std::size_t>(sqlite3_column_bytes(st, kColData)) : 0;
  const bool memo = sqlite3_column_type(st, kColMemo) == SQLITE_BLOB;
  row.memo = memo ? static_cast<const unsigned char*>(sqlite3_column_blob(st, kColMemo)) : nullptr;
  row.memo_size = memo ? static_cast<std::size_t>(sqlite3_column_bytes(st, kColMemo)) : 0;
  // Row versions are not kept by this table: insert and update also hand back 0.
  row.version = 0;
}

// An owned copy, so it outlives the reset of the statement. NULL and a zero-length blob both come
// out as "", so a caller that must tell them apart checks the column type itself, as get_state
// does for the key.
std::string blob(sqlite3_stmt* st, int col) {
  const void* p = sqlite3_column_blob(st, col);
  return std::string(p ? static_cast<const char*>(p) : "",
                     static_cast<std::size_t>(sqlite3_column_bytes(st, col)));
}

// A stretch of record numbers on a lock-free reader (lockless_reader): the
// table's connection holds the file, so no other program writes it, and
// this one does nothing else with it while a part lives.
class SqlitePart final : public backend::Part {
 public:
  // Both ends of the range are included, so neighbouring parts must not share a number: 1 to 100
  // is followed by 101 to 200. Returns nullptr when the reader cannot be opened or the query not
  // prepared; the half-made part then frees what it has in its destructor.
  static std::unique_ptr<backend::Part> open(sqlite3* of, std::int64_t from, std::int64_t to) {
    auto part = std::make_unique<SqlitePart>();
    part->db_ = lockless_reader(of);
    if (part->db_ == nullptr ||
        sqlite3_prepare_v2(part->db_,
                           "SELECT recno, key, data, memo FROM records WHERE recno BETWEEN ?1 "
                           "AND ?2 ORDER BY recno",
                           -1, &part->st_, nullptr) != SQLITE_OK)
      return nullptr;
    sqlite3_bind_int64(part->st_, 1, from);
    sqlite3_bind_int64(part->st_, 2, to);
    return part;
  }
  ~SqlitePart() override {
    // The statement goes first, because sqlite3_close refuses a connection that still has one.
    // Both calls accept null, which is what a part that failed in open may hold.
    sqlite3_finalize(st_);
    sqlite3_close(db_);
  }
  // Returns 0 with a row, kNotAvailable after the last one, or a read code. The row points into
  // the statement, so it must be used or copied before the next step.
  int step(RowView& row) override {
    int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) {
      view_of(st_, row);
      return 0;
    }
    return rc == SQLITE_DONE ? kNotAvailable : read_code(rc);
  }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* st_ = nullptr;
};

// Table operations map to statements prepared on first use and kept in slots. Reads come in two
// kinds: one cursor (seek, step, stop) whose rows point into SQLite's memory, and single fetches
// (get, find) whose row is copied into members. The declaration is held by reference and must
// outlive the table.
class SqliteTable final : public backend::Table {
 public:
  SqliteTable(const FileDecl& decl, sqlite3* db, int holder, std::string copy)
      : decl_(decl),
        db_(db),
        holder_(holder),
        copy_(std::move(copy)),
        source_(directory() + "/" + decl.file_name) {
    // Registered for as long as the connection is open; the destructor takes it off the list
    // before it starts closing.
    register_connection(db_, true);
  }
  ~SqliteTable() override {
    register_connection(db_, false);
    // Must come before sqlite3_close, which fails with SQLITE_BUSY and leaves the connection open
    // while a prepared statement remains.
    finalize_all();
    // A journal that SQLite would never play back (its header has no magic:
    // a write killed before the journal's first sync, or one zeroed after
    // its commit) belongs to no transaction, and SQLite leaves such a file
    // where it finds it. It goes while the file is still held, so that
    // nothing else can be starting a journal of its own meanwhile.
    if (sqlite3_get_autocommit(db_)) remove_dead_journal();
    sqlite3_close(db_);
    // After the connection: closing a descriptor of the file would drop
    // SQLite's locks on it.
    if (holder_ >= 0) ::close(holder_);
    // Last, once the connection no longer uses the copy.
    if (!copy_.empty()) forget_copy(copy_);
  }

  // --- reads ------------------------------------------------------------

  int seek(Order o, int dir, int filter, const Bound& b) override {
    // Resets the previous cursor, which may be the very statement chosen below: SQLite refuses to
    // bind to a statement that is still running.
    stop();
    // A start beyond the end in the direction of travel has nothing to read. With dir 1, inf 1
    // gives no rows while inf -1 gives all of them from the first; with dir -1 it is the other way
    // round. Marking the cursor done makes step answer kNotAvailable without a statement.
    if ((dir > 0 && b.inf > 0) || (dir < 0 && b.inf < 0)) {
      done_ = true;
      return 0;
    }
    Range r;
    if (b.inf != 0)
      r = dir > 0 ? kAllFwd : kAllBack;
    else if (dir > 0)
      r = b.inclusive ? kGe : kGt;
    else
      r = b.inclusive ? kLe : kLt;
    sqlite3_stmt* st = range_stmt(o, r, filter);
    // range_stmt also returns null for a filter number it has no slot for, without calling SQLite,
    // so the connection may show no error. SQLITE_ERROR stands in then, so that the failure is
    // never returned as 0.
    if (!st)
      return read_code(sqlite3_errcode(db_) == SQLITE_OK ? SQLITE_ERROR : sqlite3_errcode(db_));
    if (b.inf == 0) {
      // The key is copied by SQLite because the caller's Bound may be gone by the time step runs.
      // Both parameters are bound for either order; a query in recno order simply does not mention
      // ?1.
      sqlite3_bind_blob(st, 1, b.key.data(), static_cast<int>(b.key.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int64(st, 2, b.recno);
    }
    // Nothing is read yet: the first step fetches the first row, so read errors show up there and
    // not here.
    live_ = st;
    return 0;
  }

  int step(RowView& row) override {
    // The done_ test matters: sqlite3_step on a statement that has already returned SQLITE_DONE
    // would start it over from the first row.
    if (done_ || !live_) return kNotAvailable;
    int rc = sqlite3_step(live_);
    if (rc == SQLITE_ROW) {
      view_of(live_, row);
      return 0;
    }
    if (rc == SQLITE_DONE) {
      done_ = true;
      return kNotAvailable;
    }
    // An error ends the cursor, so later steps give kNotAvailable until the next seek. The code
    // was saved in rc before the reset.
    stop();
    return read_code(rc);
  }

  // The reset also ends the read transaction the cursor held open; with the cursor live, ended()
  // would not give up the write lock. Harmless when no cursor is set.
  void stop() override {
    if (live_) sqlite3_reset(live_);
    live_ = nullptr;
    done_ = false;
  }

  int get(std::int64_t recno, RowView& row) override {
    sqlite3_stmt* st =
        prepare(get_recno_, "SELECT recno, key, data, memo FROM records WHERE recno = ?1");
    if (!st) return read_code(sqlite3_errcode(db_));
    sqlite3_bind_int64(st, 1, recno);
    return fetch(st, row);
  }

  // The condition key IS NOT NULL repeats that of the partial unique index, which lets the planner
  // use it. Returns kNotFound when no record has the key.
  int find(const std::string& key, RowView& row) override {
    sqlite3_stmt* st = prepare(
        get_key_, "SELECT recno, key, data, memo FROM records WHERE key IS NOT NULL AND key = ?1");
    if (!st) return read_code(sqlite3_errcode(db_));
    sqlite3_bind_blob(st, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    return fetch(st, row);
  }

  // Tells whether a record other than recno has the key, so that a record rewritten with its own
  // key does not count as a duplicate. found is set only once the query could be prepared.
  int other_has_key(const std::string& key, std::int64_t recno, bool& found) override {
    sqlite3_stmt* st = prepare(
        dup_, "SELECT 1 FROM records WHERE key IS NOT NULL AND key = ?1 AND recno <> ?2 LIMIT 1");
    if (!st) return read_code(sqlite3_errcode(db_));
    sqlite3_bind_blob(st, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, 2, recno);
    int rc = sqlite3_step(st);
    sqlite3_reset(st);
    found = rc == SQLITE_ROW;
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? 0 : read_code(rc);
  }

  // SQLite keeps no row count, so this walks a whole b-tree and its cost grows with the file.
  int count(std::int64_t& n) override {
    sqlite3_stmt* st = prepare(count_, "SELECT count(*) FROM records");
    if (!st) return read_code(sqlite3_errcode(db_));
    int rc = sqlite3_step(st);
    n = rc == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
    sqlite3_reset(st);
    return rc == SQLITE_ROW ? 0 : read_code(rc);
  }

  std::unique_ptr<backend::Part> part(std::int64_t from, std::int64_t to) override {
    return SqlitePart::open(db_, from, to);
  }

  // --- writes -----------------------------------------------------------

  int begin() override { return exec(begin_, "BEGIN IMMEDIATE") ? 0 : last_write_code(); }
  // A failed COMMIT returns before ended(), since the transaction may still be open; rollback()
  // then closes it.
  int commit() override {
    if (!exec(commit_, "COMMIT")) return last_write_code();
    ended();
    return 0;
  }
  // SQLite itself rolls back on some errors, such as a full disk, and a ROLLBACK after that would
  // fail. The autocommit flag tells whether a transaction is left to undo; ended() is due either
  // way.
  void rollback() override {
    if (!sqlite3_get_autocommit(db_)) exec(rollback_, "ROLLBACK");
    ended();
  }
  bool active() override { return !sqlite3_get_autocommit(db_); }
  int mark() override { return exec(savepoint_, "SAVEPOINT op") ? 0 : last_write_code(); }
  // ROLLBACK TO undoes the changes but leaves the savepoint on the stack, so RELEASE follows in
  // both cases. Without it the savepoints would pile up inside the transaction.
  int unmark(bool keep) override {
    if (!keep) exec(rollback_to_, "ROLLBACK TO op");
    return exec(release_, "RELEASE op") ? 0 : last_write_code();
  }

  // Only proposes a number: a valid free entry stays in free_recno until insert uses it. With 3
  // and 5 listed and record 3 live, entry 3 is deleted and 5 returned. With an empty list the
  // result is one above the highest record: 8 after 7, and 1 in an empty file.
  int allocate(std::int64_t& recno) override {
    // The lowest free number no record uses; an entry naming a live record
    // (planted, or left by another tool) is dropped on the way.
    listed_ = 0;
    for (;;) {
      sqlite3_stmt* st = prepare(free_min_, "SELECT min(recno) FROM free_recno");
      if (!st) return last_write_code();
      int rc = sqlite3_step(st);
      // min() over an empty table still yields one row, holding NULL. The type check therefore
      // detects an empty list, not the absence of a row.
      const bool some = rc == SQLITE_ROW && sqlite3_column_type(st, 0) != SQLITE_NULL;
      if (some) recno = sqlite3_column_int64(st, 0);
      // Reset before any deletion below, so that no statement is still reading free_recno while
      // its rows change.
      sqlite3_reset(st);
      if (rc != SQLITE_ROW) return last_write_code();
      if (!some) break;
      st = prepare(live_has_, "SELECT 1 FROM records WHERE recno = ?1");
      if (!st) return last_write_code();
      sqlite3_bind_int64(st, 1, recno);
      rc = sqlite3_step(st);
      sqlite3_reset(st);
      // SQLITE_DONE means no record has the number. Entries of 0 or below fail the second test and
      // are dropped like those of live records, so each turn of the loop either returns or
      // shortens the list.
      if (rc == SQLITE_DONE && recno > 0) {
        listed_ = recno;
        return 0;
      }
      if (rc != SQLITE_ROW && rc != SQLITE_DONE) return last_write_code();
      if (int code = take_free(recno)) return code;
    }
    sqlite3_stmt* st = prepare(max_recno_, "SELECT max(recno) FROM records");
    if (!st) return last_write_code();
    int rc = sqlite3_step(st);
    recno = sqlite3_column_int64(st, 0) + 1;  // NULL reads as 0
    sqlite3_reset(st);
    if (rc != SQLITE_ROW) return last_write_code();
    // Numbers must fit a signed 32-bit integer; past 2147483647 the file counts as full.
    return recno > INT32_MAX ? kDiskFull : 0;
  }

  int insert(std::int64_t recno, const RowWrite& row, std::int64_t& version) override {
    version = 0;
    // The number came from the free list, so its entry goes together with the insert. listed_ is
    // cleared first and thus serves one insert only; a number above the highest record leaves it 0
    // and skips the delete.
    if (listed_ == recno) {
      listed_ = 0;
      if (int code = take_free(recno)) return code;
    }
    sqlite3_stmt* st = insert_stmt();
    if (!st) return last_write_code();
    sqlite3_bind_int64(st, 1, recno);
    bind_row(st, row);
    return write_code_of(run(st));
  }

  int update(std::int64_t recno, const RowWrite& row, std::int64_t& version) override {
    version = 0;
    sqlite3_stmt* st = update_stmt();
    if (!st) return last_write_code();
    sqlite3_bind_int64(st, 1, recno);
    bind_row(st, row);
    return write_code_of(run(st));
  }

  // Deletes the record and lists its number for reuse by allocate. The two statements are
  // separate, so the caller's transaction is what keeps them together. OR IGNORE accepts a number
  // that is already listed.
  int remove(std::int64_t recno) override {
    sqlite3_stmt* st = prepare(remove_, "DELETE FROM records WHERE recno = ?1");
    if (!st) return last_write_code();
    sqlite3_bind_int64(st, 1, recno);
    if (int rc = run(st)) return write_code_of(rc);
    st = prepare(free_add_, "INSERT OR IGNORE INTO free_recno(recno) VALUES(?1)");
    if (!st) return last_write_code();
    sqlite3_bind_int64(st, 1, recno);
    return write_code_of(run(st));
  }

  // Captures all that put_state needs to restore one number: its record if there is one, otherwise
  // whether it is on the free list. Failures are given as write codes, unlike in get.
  int get_state(std::int64_t recno, RecnoState& s) override {
    s = RecnoState{};
    s.recno = recno;
    sqlite3_stmt* st =
        prepare(get_recno_, "SELECT recno, key, data, memo FROM records WHERE recno = ?1");
    if (!st) return last_write_code();
    sqlite3_bind_int64(st, 1, recno);
    int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
      s.row = true;
      // Kept apart from the bytes because blob gives "" for a NULL key and an empty key alike.
      s.key_null = sqlite3_column_type(st, kColKey) == SQLITE_NULL;
      s.key = blob(st, kColKey);
      s.data = blob(st, kColData);
      s.memo = blob(st, kColMemo);
    }
    sqlite3_reset(st);
    if (rc == SQLITE_ROW) return 0;  // a live number is not free (backend.h)
    if (rc != SQLITE_DONE) return write_code_of(rc);
    st = prepare(free_has_, "SELECT 1 FROM free_recno WHERE recno = ?1");
    if (!st) return last_write_code();
    sqlite3_bind_int64(st, 1, recno);
    rc = sqlite3_step(st);
    s.free = rc == SQLITE_ROW;
    sqlite3_reset(st);
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? 0 : write_code_of(rc);
  }

  // Makes the number exactly as s describes, whatever is there now: the record is deleted,
  // inserted again if s has one, and the free-list entry is removed and then added back only if
  // s.free. Clearing before setting makes the result the same when it is run twice.
  int put_state(const RecnoState& s) override {
    sqlite3_stmt* st = prepare(remove_, "DELETE FROM records WHERE recno = ?1");
    if (!st) return last_write_code();
    sqlite3_bind_int64(st, 1, s.recno);
    int rc = run(st);
    if (rc == SQLITE_OK && s.row) {
      if (!(st = insert_stmt())) return last_write_code();
      // bind_row reads record_size bytes and takes the filter fields at fixed offsets, but s.data
      // may be shorter. The blank-padded copy keeps those reads in bounds. It is bound without
      // copying, so it must live until run returns.
      std::vector<unsigned char> rec(decl_.record_size, ' ');
      std::memcpy(rec.data(), s.data.data(), std::min(s.data.size(), rec.size()));
      sqlite3_bind_int64(st, 1, s.recno);
      bind_row(st, RowWrite{rec.data(), nullptr, nullptr});
      // Replaces the padded record with the saved bytes, so that the data goes back at its own
      // length. Key and memo are rebound below for the same reason; only the filter columns keep
      // what bind_row took from rec.
      sqlite3_bind_blob(st, 3, s.data.data(), static_cast<int>(s.data.size()), SQLITE_STATIC);
      if (s.key_null)
        sqlite3_bind_null(st, 2);
      else
        sqlite3_bind_blob(st, 2, s.key.data(), static_cast<int>(s.key.size()), SQLITE_STATIC);
      if (decl_.memo_size > 0)
        sqlite3_bind_blob(st, 4, s.memo.data(), static_cast<int>(s.memo.size()), SQLITE_STATIC);
      rc = run(st);
    }
    if (rc == SQLITE_OK) rc = take_free(s.recno) == 0 ? SQLITE_OK : sqlite3_extended_errcode(db_);
    if (rc == SQLITE_OK && s.free) {
      st = prepare(free_add_, "INSERT OR IGNORE INTO free_recno(recno) VALUES(?1)");
      if (!st) return last_write_code();
      sqlite3_bind_int64(st, 1, s.recno);
      rc = run(st);
    }
    return write_code_of(rc);
  }

  // The highest number in use or on the free list, 0 when there is neither. Records up to 7 and a
  // free entry 9 give 9. The coalesce calls are needed because SQLite's two-argument max is NULL
  // as soon as one argument is.
  int highest(std::int64_t& out) override {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db_,
                                "SELECT max(coalesce((SELECT max(recno) FROM records), 0), "
                                "coalesce((SELECT max(recno) FROM free_recno), 0))",
                                -1, &st, nullptr);
    if (rc == SQLITE_OK) {
      rc = sqlite3_step(st) == SQLITE_ROW ? SQLITE_OK : sqlite3_extended_errcode(db_);
      out = sqlite3_column_int64(st, 0);
    }
    sqlite3_finalize(st);
    return write_code_of(rc);
  }

  // Drops both records and free entries above recno, so that highest() is then at most recno when
  // recno is 0 or more. It stops at the first failing statement, leaving the undoing to the
  // caller's transaction.
  int remove_above(std::int64_t recno) override {
    int rc = SQLITE_OK;
    for (const char* sql :
         {"DELETE FROM records WHERE recno > ?1", "DELETE FROM free_recno WHERE recno > ?1"}) {
      sqlite3_stmt* st = nullptr;
      rc = sqlite3_prepare_v2(db_, sql, -1, &st, nullptr);
      if (rc == SQLITE_OK) {
        sqlite3_bind_int64(st, 1, recno);
        rc = sqlite3_step(st) == SQLITE_DONE ? SQLITE_OK : sqlite3_extended_errcode(db_);
      }
      sqlite3_finalize(st);
      if (rc != SQLITE_OK) break;
    }
    return write_code_of(rc);
  }

  int build() override {
    finalize_all();  // statements may name the indexes being replaced
    return build_keys(decl_, db_);
  }

  // --- the whole file -----------------------------------------------------

  int verify(std::vector<Problem>& out, const RecordVisit& visit) override {
    stop();
    return verify_file(decl_, db_, out, visit);
  }
  int backup(const std::string& path) override {
    stop();
    return copy_.empty() ? backup_file(decl_, db_, path) : backup_copy(decl_, copy_, path);
  }
  void cache(double share) override { cache_file(db_, share); }
  // True when a commit reached the data file after the snapshot was taken. A table that is no
  // snapshot is never outdated. An unreadable file counts as -1 and so differs from a readable
  // copy.
  bool outdated() override {
    return !copy_.empty() && change_counter(copy_) != change_counter(source_);
  }

  // Describes only the statements prepared so far, so a query shows up after its first use. Each
  // line is the SQL, " => " and the plan's steps joined by "; "; column 3 of EXPLAIN QUERY PLAN is
  // the step's text.
  std::vector<std::string> plans() override {
    std::vector<std::string> out;
    std::vector<sqlite3_stmt*> all;
    each_statement([&](sqlite3_stmt*& s) {
      if (s) all.push_back(s);
    });
    for (sqlite3_stmt* s : all) {
      std::string line = std::string(sqlite3_sql(s)) + " => ";
      const char* sep = "";
      each_row(db_, std::string("EXPLAIN QUERY PLAN ") + sqlite3_sql(s), [&](sqlite3_stmt* q) {
        line += sep + column_text(q, 3);
        sep = "; ";
      });
      out.push_back(line);
    }
    return out;
  }

 private:
  // A filled slot is returned without looking at sql, so a slot must always be used with the same
  // text. On failure it is null again, which makes the next call retry, and the connection's error
  // state holds the reason for the caller.
  sqlite3_stmt* prepare(sqlite3_stmt*& slot, const std::string& sql) {
    if (slot == nullptr && sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT,
                                              &slot, nullptr) != SQLITE_OK) {
      sqlite3_finalize(slot);
      slot = nullptr;
    }
    return slot;
  }

  // For statements that return no rows: only SQLITE_DONE is success. The caller reads the reason
  // for a failure from the connection, so last_write_code must be called before other SQLite work.
  bool exec(sqlite3_stmt*& slot, const char* sql) {
    sqlite3_stmt* st = prepare(slot, sql);
    if (!st) return false;
    int rc = sqlite3_step(st);
    sqlite3_reset(st);
    return rc == SQLITE_DONE;
  }

  // After a write transaction: its exclusive lock goes, unless the cursor
  // of a read still runs (the store stops it before every write).
  void ended() {
    if (copy_.empty() && holder_ >= 0 && sqlite3_get_autocommit(db_) && live_ == nullptr)
      release_write_lock(db_);
  }

  int last_write_code() const { return write_code(sqlite3_extended_errcode(db_)); }
  static int write_code_of(int rc) { return rc == SQLITE_OK ? 0 : write_code(rc); }

  // Runs a single-statement write step; SQLITE_OK when it finished.
  static int run(sqlite3_stmt* st) {
    int rc = sqlite3_step(st);
    // The extended code is read before the reset and the clearing of bindings, while it still
    // belongs to this step.
    int ext = rc == SQLITE_DONE ? SQLITE_OK : sqlite3_extended_errcode(sqlite3_db_handle(st));
    sqlite3_reset(st);
    // The row values are bound as SQLITE_STATIC, pointers into the caller's memory. Clearing them
    // leaves no dangling pointer in the kept statement.
    sqlite3_clear_bindings(st);
    return ext == SQLITE_OK && rc != SQLITE_DONE ? SQLITE_ERROR : ext;
  }

  // Steps a one-row query and copies its row, so that the statement is reset
  // at once and the view stays valid until the next fetch.
  int fetch(sqlite3_stmt* st, RowView& row) {
    int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
      view_of(st, row);
      // Remembered before row.key is redirected: an empty key must stay non-null, and its length
      // alone would not show that it exists.
      const bool keyed = row.key != nullptr;
      keep(got_key_, row.key, row.key_size);
      keep(got_data_, row.data, row.data_size);
      keep(got_memo_, row.memo, row.memo_size);
      row.key = keyed ? reinterpret_cast<const unsigned char*>(got_key_.data()) : nullptr;
      if (row.data) row.data = reinterpret_cast<const unsigned char*>(got_data_.data());
      if (row.memo) row.memo = reinterpret_cast<const unsigned char*>(got_memo_.data());
    }
    sqlite3_reset(st);
    if (rc == SQLITE_ROW) return 0;
    return rc == SQLITE_DONE ? kNotFound : read_code(rc);
  }

  // Copies into a member, reusing its memory.
  static void keep(std::string& to, const unsigned char* p, std::size_t n) {
    to.assign(p ? reinterpret_cast<const char*>(p) : "", p ? n : 0);
  }

  // Deleting an entry that is not there succeeds too, so put_state may call this without looking
  // first.
  int take_free(std::int64_t recno) {
    sqlite3_stmt* st = prepare(free_take_, "DELETE FROM free_recno WHERE recno = ?1");
    if (!st) return last_write_code();
    sqlite3_bind_int64(st, 1, recno);
    return write_code_of(run(st));
  }

  std::string filter_column(int filter) const {
    return quote_id(decl_.filters[static_cast<std::size_t>(filter)].name);
  }
  // Each name is preceded by a comma, so the result can follow "memo" directly and is empty
  // without filters.
  std::string filter_columns_list() const {
    std::string s;
    for (std::size_t i = 0; i < decl_.filters.size(); ++i)
      s += ", " + filter_column(static_cast<int>(i));
    return s;
  }

  // The positioned query of an order, range kind and filter (-1 none). The
  // key-order ones repeat the index condition so that the planner uses the
  // partial index (it does not otherwise for a row-value range).
  sqlite3_stmt* range_stmt(Order o, Range r, int filter) {
    // Slot 0 is for no filter (-1) and slots 1 to 7 for filters 0 to 6; filter 7 would index past
    // the array and gets null.
    if (filter + 1 >= kMaxFilters + 1) return nullptr;
    sqlite3_stmt*& slot = range_[static_cast<int>(o)][r][filter + 1];
    if (slot) return slot;
    std::string where;
    const bool key = o == Order::kKey;
    if (key) where = "key IS NOT NULL";
    if (filter >= 0) where += (where.empty() ? "" : " AND ") + filter_condition(decl_, filter);
    // In the order of the first four values of Range, which index it.
    static const char* const kOps[] = {">=", ">", "<=", "<"};
    if (r != kAllFwd && r != kAllBack) {
      where += where.empty() ? "" : " AND ";
      where += key ? std::string("(key, recno) ") + kOps[r] + " (?1, ?2)"
                   : std::string("recno ") + kOps[r] + " ?2";
    }
    // Backward queries sort descending, so that the first row is the one nearest the bound. For
    // key order, kLt and no filter the text ends in "WHERE key IS NOT NULL AND (key, recno) < (?1,
    // ?2) ORDER BY key DESC, recno DESC".
    const bool desc = r == kLe || r == kLt || r == kAllBack;
    std::string ord =
        key ? (desc ? "key DESC, recno DESC" : "key, recno") : (desc ? "recno DESC" : "recno");
    std::string sql = "SELECT recno, key, data, memo FROM records";
    if (!where.empty()) sql += " WHERE " + where;
    sql += " ORDER BY " + ord;
    return prepare(slot, sql);
  }

  sqlite3_stmt* insert_stmt() {
    std::string cols = "recno, key, data, memo" + filter_columns_list();
    std::string vals = "?1, ?2, ?3, ?4";
    // The first filter column is ?5: two filters give "?1, ?2, ?3, ?4, ?5, ?6". update_stmt
    // numbers its parameters the same way, which is why bind_row serves both.
    for (std::size_t i = 0; i < decl_.filters.size(); ++i) vals += ", ?" + std::to_string(5 + i);
    return prepare(insert_, "INSERT INTO records(" + cols + ") VALUES(" + vals + ")");
  }
  sqlite3_stmt* update_stmt() {
    std::string set = "key = ?2, data = ?3, memo = ?4";
    for (std::size_t i = 0; i < decl_.filters.size(); ++i)
      set += ", " + filter_column(static_cast<int>(i)) + " = ?" + std::to_string(5 + i);
    return prepare(update_, "UPDATE records SET " + set + " WHERE recno = ?1");
  }

  // Binds ?2 key, ?3 data, ?4 memo, ?5.. filter columns.
  void bind_row(sqlite3_stmt* st, const RowWrite& row) {
    if (row.key)
      sqlite3_bind_blob(st, 2, row.key->data(), static_cast<int>(row.key->size()), SQLITE_STATIC);
    else
      sqlite3_bind_null(st, 2);
    // Bound without a copy and at the full declared size: row.data must have record_size readable
    // bytes and stay unchanged until run has finished. The key and memo must live as long.
    sqlite3_bind_blob(st, 3, row.data, decl_.record_size, SQLITE_STATIC);
    if (decl_.memo_size > 0 && row.memo)
      sqlite3_bind_blob(st, 4, row.memo, decl_.memo_size, SQLITE_STATIC);
    else
      sqlite3_bind_null(st, 4);
    // The filter columns are not given by the caller but cut out of the record by the field's
    // offset and size, so they follow the data on each insert and update. The filter indexes
    // select on them.
    for (std::size_t i = 0; i < decl_.filters.size(); ++i) {
      const FieldDecl& fs = decl_.fields[static_cast<std::size_t>(decl_.filters[i].field)];
      sqlite3_bind_text(st, static_cast<int>(5 + i),
                        reinterpret_cast<const char*>(row.data + fs.offset), fs.size,
                        SQLITE_STATIC);
    }
  }

  // Visits each slot by reference, so that fn can also clear it. A new statement member must be
  // added to the list here, or finalize_all misses it and the connection cannot be closed.
  template <class Fn>
  void each_statement(Fn fn) {
    for (auto& o : range_)
      for (auto& r : o)
        for (auto*& s : r) fn(s);
    for (sqlite3_stmt** s :
         {&get_recno_, &get_key_, &dup_, &count_, &insert_, &update_, &remove_, &free_min_,
          &free_take_, &free_add_, &max_recno_, &free_has_, &live_has_, &begin_, &commit_,
          &rollback_, &savepoint_, &release_, &rollback_to_})
      fn(*s);
  }

  void finalize_all() {
    each_statement([](sqlite3_stmt*& s) {
      sqlite3_finalize(s);
      s = nullptr;
    });
    // live_ is only a second pointer to one of the range_ statements, by now finalized, so it must
    // not be reset or stepped again.
    live_ = nullptr;
    done_ = false;
  }

  void remove_dead_journal() {
    static const unsigned char kMagic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
    const char* file = sqlite3_db_filename(db_, "main");
    // A database without a file has a null or empty name, and so no journal to look for.
    if (file == nullptr || *file == '\0') return;
    const std::string journal = std::string(file) + "-journal";
    FILE* f = std::fopen(journal.c_str(), "rb");
    if (f == nullptr) return;
    unsigned char head[8] = {};
    // A journal shorter than the header is treated as dead too. One with the magic stays, since
    // SQLite may still need it to roll the file back at the next open.
    const bool hot = std::fread(head, 1, sizeof head, f) == sizeof head &&
                     std::memcmp(head, kMagic, sizeof head) == 0;
    std::fclose(f);
    if (!hot) std::remove(journal.c_str());
  }

  // range_ has one slot more than this per order and range, for queries without a filter.
  static constexpr int kMaxFilters = 7;
  const FileDecl& decl_;
  sqlite3* db_;
  int holder_;                                 // the holder byte's descriptor, -1 none
  std::string copy_;                           // a snapshot's private copy, "" none
  std::string source_;                         // the data file
  sqlite3_stmt* live_ = nullptr;               // the cursor's statement
  bool done_ = false;                          // the cursor is past its last row
  std::string got_key_, got_data_, got_memo_;  // the row of the last get/find
  std::int64_t listed_ = 0;                    // allocate() gave this free-listed number
  sqlite3_stmt* range_[2][kRangeCount][kMaxFilters + 1] = {};  // [order][range][filter + 1]
  sqlite3_stmt* get_recno_ = nullptr;
  sqlite3_stmt* get_key_ = nullptr;
  sqlite3_stmt* dup_ = nullptr;
  sqlite3_stmt* count_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* update_ = nullptr;
  sqlite3_stmt* remove_ = nullptr;
  sqlite3_stmt* free_min_ = nullptr;
  sqlite3_stmt* free_take_ = nullptr;
  sqlite3_stmt* free_add_ = nullptr;
  sqlite3_stmt* max_recno_ = nullptr;
  sqlite3_stmt* free_has_ = nullptr;
  sqlite3_stmt* live_has_ = nullptr;
  sqlite3_stmt* begin_ = nullptr;
  sqlite3_stmt* commit_ = nullptr;
  sqlite3_stmt* rollback_ = nullptr;
  sqlite3_stmt* savepoint_ = nullptr;
  sqlite3_stmt* release_ = nullptr;
  sqlite3_stmt* rollback_to_ = nullptr;
};

}  // namespace

// From here the table owns db, holder and the copy: its destructor closes the first two and
// removes the last, so the caller must not.
std::unique_ptr<backend::Table> make_table(const FileDecl& decl, sqlite3* db, int holder,
                                           const std::string& copy) {
  return std::make_unique<SqliteTable>(decl, db, holder, copy);
}

}  // namespace store::sqlite
