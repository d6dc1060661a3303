// The store's seam to its medium: the few operations that touch the disk or
// a server, as one abstract interface. Everything above it (the cursor and
// its positions, writes and their recovery, batches, the error text) is the
// store's own and the same for every back end; nothing above the store
// knows which back end runs. A back end is one folder and library of its
// own implementing Backend and Table, which adds its Kind (the form of
// connection it takes) to the store's list at start-up; see the end of this
// header. Each operation that only some media have has a default here that
// says what a back end without it does, so a back end implements what it
// has and nothing else.
//
// Contract of every operation that returns int: 0, or a store code (store.h)
// that the store passes on as it is: kNotFound / kNotAvailable where noted,
// kDiskFull, kWriteFailed, kReadOnly, kAccessDenied, kDuplicate (a key
// already held), kInvalidKey / kInvalidMemo (damage), kReadFailed, and for a
// server kInUse, kChanged or kWriteFailed / kReadFailed after a lost
// connection. A back end never ends the program and never calls
// store::set_error; the store does both.
//
// Rows:
//  1. A row is (recno, key, data, memo, version). recno >= 1 and
//     <= INT32_MAX. key is the store's key bytes (key.h: memcmp order is key
//     order), or null when every key component is null or build() left the
//     row out as a duplicate; a null key has no entry in key order and is
//     never a duplicate. data is the record's bytes (record_size), memo the
//     memo's (memo_size, absent when 0). Filter columns, typed columns and
//     the like are the back end's own business, computed from data.
//  2. Key order is (key, recno); record-number order is recno.
//  3. A back end keeps a list of free record numbers (deleted ones).
//     allocate() hands out the lowest that no row uses, dropping any entry
//     that names a live row, else one past the highest number in use. A
//     back end with fresh_numbers() instead hands out numbers that no row
//     and no free entry ever had (a server's sequence: no lock across the
//     transaction, gaps left by rolled-back adds, deleted numbers never
//     reused); the list is then kept only for the undo.
//  4. version: a number a back end changes on every write of the row (0
//     for a back end that keeps none); update() with a version other than
//     the row's gives kChanged and writes nothing.
//
// Transactions: every write (allocate, insert, update, remove, put_state,
// remove_above, build) runs between begin() and commit()/rollback() of its
// table. mark()/unmark() nest a savepoint inside, for one write of a batch.
// A failure may end the transaction by itself (active() then says false);
// one that does not leaves it as it was before the failed operation, for
// update() and for insert() of a number not on the free list (the store
// takes no savepoint around them inside a batch).
// commit() can fail after its commit point, so a failed commit means
// "perhaps written": the store reads the touched numbers back with
// get_state() and puts them back with put_state() (its pending restore).
// A back end whose tables share one transaction (a server connection) may
// make begin() on a second table join the first, and only the last
// commit() of the group commit; the store's batch calls begin() on each of
// its tables in order and commit() in the same order.
//
// Hold and lock (by default no-ops: for a medium where one program holds
// each file from open to close): hold() keeps other programs from holding the same record
// until release() or the connection ends (never a row a crash leaves
// behind); lock() locks a row for the rest of the current transaction, so
// that a check of it (a delete's) and the write that depends on it cannot
// be overtaken; find_parent() reads a parent under a lighter lock that only
// a delete or a key change must wait for (store.h: the rule of the writes).
//
// Snapshot: between begin_snapshot() and end_snapshot() every read of
// every table sees one consistent state (a report); by default nothing is
// done, for a medium that no other program writes while it is open.
//
// A lost connection (a server): the operation that meets it fails with
// kWriteFailed or kReadFailed and leaves the table usable; the next
// begin(), seek(), get() or find() outside a transaction connects again
// (once) before it reports a failure, so a retried write never runs half on
// the old connection. A commit whose answer was lost is settled by the back
// end where it can tell (a server reads the written rows back by their
// versions); where it cannot, the store's pending restore (above) covers it.
// The store asks above (outage.h) before it lets a read that still fails
// end the program.
//
// Changes to this header stay additive where they can; a new operation gets
// a default here (a no-op or kNotSupported) that states what a back end
// without it does.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/store/store.h"

namespace store::backend {

// A row as read: pointers into the back end's memory. A row from step()
// stays valid until the cursor's next seek, step or stop (gets and writes in
// between leave it alone); one from get() or find() until the next get() or
// find(). key == nullptr: a null key; data == nullptr or memo == nullptr:
// not a blob (damage the store reports).
struct RowView {
  std::int64_t recno = 0;
  const unsigned char* key = nullptr;
  std::size_t key_size = 0;
  const unsigned char* data = nullptr;
  std::size_t data_size = 0;
  const unsigned char* memo = nullptr;
  std::size_t memo_size = 0;
  std::int64_t version = 0;
};

// A row to write: data and memo as the record buffers hold them, the key the
// store computed from data (nullptr: null key).
struct RowWrite {
  const unsigned char* data;
  const unsigned char* memo;  // nullptr when the file has no memo
  const std::string* key;
};

// Everything about one record number: its row (if any) and its free-list
// entry. What the store keeps to undo a write. A number with a row counts as
// not free (an entry naming a live row is a fault allocate() drops anyway),
// so a back end need not look for one.
struct RecnoState {
  std::int64_t recno = 0;
  bool row = false;
  bool key_null = true;
  std::string key, data, memo;
  bool free = false;
};

enum class Order : std::uint8_t { kRecno, kKey };

// What the store knows of batches over several files at a moment
// (journal.cpp): none; one committing (its files commit one by one, so a
// moment now could show some of them committed and not the others); one
// that a program that is gone left half committed (its undo waits for a
// program that may write the files).
enum class Batches : std::uint8_t { kNone, kCommitting, kInterrupted };

// A point in an order: inf -1 before everything, +1 after everything, 0 at
// (key, recno) (key unused in record-number order), inclusive or not.
struct Bound {
  int inf = -1;
  std::string key;
  std::int64_t recno = 0;
  bool inclusive = true;
};

// A stretch of a table's rows read on a connection of its own (Table::part).
class Part {
 public:
  virtual ~Part() = default;
  // The next row (valid until the next step): 0, kNotAvailable past the
  // last, or a read failure.
  virtual int step(RowView& row) = 0;
};

// One open data file (a file of its own, a server's table).
class Table {
 public:
  virtual ~Table() = default;

  // --- reads ----------------------------------------------------------
  // Starts the table's one cursor at `from`, stepping in direction dir (+1
  // forward, -1 back) in order o, under filter (an index into
  // FileDecl::filters, -1 none; key order only). Any earlier cursor ends.
  virtual int seek(Order o, int dir, int filter, const Bound& from) = 0;
  // The cursor's next row: 0, kNotAvailable past its last (and after), or a
  // read failure (the cursor has then ended).
  virtual int step(RowView& row) = 0;
  // Ends the cursor (cheap; the next seek starts afresh).
  virtual void stop() = 0;
  // The row of a record number / of a key: 0 or kNotFound.
  virtual int get(std::int64_t recno, RowView& row) = 0;
  virtual int find(const std::string& key, RowView& row) = 0;
  // Whether a row other than `recno` holds key.
  virtual int other_has_key(const std::string& key, std::int64_t recno, bool& found) = 0;
  virtual int count(std::int64_t& n) = 0;
  // The rows numbered from..to in record-number order, on a connection of
  // their own that another thread may read while nothing else uses this
  // table or begins a write on it. nullptr when the back end has none (the
  // caller then reads through the cursor) or cannot open one now.
  virtual std::unique_ptr<Part> part(std::int64_t /*from*/, std::int64_t /*to*/) { return nullptr; }

  // A search's prefilter: the rows in which one of the string fields
  // `fields` (indices into FileDecl::fields), or the memo when `memo`,
  // holds every one of `pieces` (printable ASCII, none empty) in order,
  // ASCII letters in either case, filtered where the rows are (a server's
  // ILIKE, its trigram index where there is one). A superset of a match:
  // the caller matches each row itself. Read outside any write, like
  // part(); nullptr when the back end has no such filter.
  virtual std::unique_ptr<Part> holding(const std::vector<int>& /*fields*/, bool /*memo*/,
                                        const std::vector<std::string>& /*pieces*/) {
    return nullptr;
  }

  // Every keyed row in key order in one go, sorted where the rows are (a
  // server's one query), read like part(): what a whole-file export reads.
  // nullptr when the back end has none (the caller then steps the cursor).
  virtual std::unique_ptr<Part> in_key_order() { return nullptr; }

  // --- writes (inside begin/commit) -----------------------------------
  virtual int begin() = 0;
  virtual int commit() = 0;
  // After a commit() that failed: true when the back end knows that nothing
  // of the transaction was committed (a server that answered the commit with
  // an error or a rollback), so that the store has nothing to bring back and
  // must not put back what others wrote since; false when the failure may
  // have come after the commit point (a lost answer, a file's sync).
  virtual bool nothing_committed() { return false; }
  virtual void rollback() = 0;
  virtual bool active() = 0;
  virtual int mark() = 0;             // a savepoint inside the transaction
  virtual int unmark(bool keep) = 0;  // releases it, keeping or undoing its writes
  // The number for a new row (invariant 3). It stays on the free list until
  // insert() of that number, so that get_state() in between still shows the
  // entry (the store's undo needs it); entries naming live rows go at once.
  virtual int allocate(std::int64_t& recno) = 0;
  // version: the row's version after the write (update: in, the version
  // the record was read with; kChanged when the row's is another).
  virtual int insert(std::int64_t recno, const RowWrite& row, std::int64_t& version) = 0;
  virtual int update(std::int64_t recno, const RowWrite& row, std::int64_t& version) = 0;
  // Deletes the row and lists its number as free.
  virtual int remove(std::int64_t recno) = 0;
  // The state of a number, and putting a number back into a state (its row
  // written as it was, key bytes included, and its free entry as it was).
  virtual int get_state(std::int64_t recno, RecnoState& state) = 0;
  virtual int put_state(const RecnoState& state) = 0;
  // The highest number used or listed free (0 for none), and the removal of
  // every row and free entry above a number: a batch's undo of its adds.
  virtual int highest(std::int64_t& recno) = 0;
  virtual int remove_above(std::int64_t recno) = 0;
  // Recomputes every key entry and filter entry from the rows; of two rows
  // with one key the higher number gets a null key.
  virtual int build() = 0;

  // --- fresh numbers and bulk writes (a server) -------------------------
  // True when allocate() gives fresh numbers (invariant 3): the undo of an
  // add is then its number alone, given to remove_rows().
  virtual bool fresh_numbers() const { return false; }
  // Removes the rows and free entries of these numbers.
  virtual int remove_rows(const std::vector<std::int64_t>& recnos) {
    for (std::int64_t n : recnos) {
      RecnoState none;
      none.recno = n;
      if (int code = put_state(none)) return code;
    }
    return 0;
  }
  // Which of these keys (key.h bytes, none null) rows hold, in one go:
  // recnos[i] the row holding keys[i], 0 none. lock: inside a transaction,
  // each row found is locked FOR KEY SHARE until it ends, so that no other
  // program deletes it or changes its key meanwhile (the rule of every
  // write that depends on a parent). kNotSupported: ask one by one (find).
  virtual int find_keys(const std::vector<std::string>& /*keys*/, bool /*lock*/,
                        std::vector<std::int64_t>& /*recnos*/) {
    return kNotSupported;
  }
  // Adds the rows in fresh numbers, in one go, inside the transaction;
  // recnos gets their numbers. Checks nothing the caller has not: a key
  // already held gives kDuplicate and may end the transaction.
  // kNotSupported: add them one by one.
  virtual int insert_rows(const std::vector<RowWrite>& /*rows*/,
                          std::vector<std::int64_t>& /*recnos*/) {
    return kNotSupported;
  }

  // --- several users (defaults: one program holds the table) ------------
  virtual int hold(std::int64_t /*recno*/) { return 0; }  // 0 or kInUse
  virtual void release(std::int64_t /*recno*/) {}
  virtual int lock(std::int64_t /*recno*/) { return 0; }
  // True when this program may only read the table (a server role granted
  // no writes); its begin() then gives kReadOnlyRegister.
  virtual bool read_only() { return false; }
  // find() inside a transaction, the row then kept from a delete or a key
  // change by another program until the transaction ends (store.h:
  // get_parent); 0, kNotFound, kInUse after the lock wait, or a write code.
  virtual int find_parent(const std::string& key, RowView& row) { return find(key, row); }
  // Who held what the last kInUse of this table met, as the message names
  // them ("by clerk2 on host7 since 10:42"); "" when unknown.
  virtual std::string holder() { return ""; }

  // --- the whole file ---------------------------------------------------
  // The back end's own integrity check, every row against its key and filter
  // entries, and the free list (store.h: verify), handing visit (when set)
  // every row of the right size in record-number order. Never writes.
  virtual int verify(std::vector<Problem>& problems, const RecordVisit& visit) = 0;
  // A checked copy at path (store.h: backup); kNotSupported where the
  // table is no file of its own to copy.
  virtual int backup(const std::string& /*path*/) { return kNotSupported; }
  // Hint: keep a share of the table in memory; ignored where the medium
  // keeps its own cache.
  virtual void cache(double /*share*/) {}
  // For a table open_snapshot made: whether its file has been written since
  // (store.h: outdated). False for any other.
  virtual bool outdated() { return false; }
  // Each prepared statement with its query plan, as its text, " => " and
  // the plan's lines joined by "; "; empty where the back end has none to
  // show (tests that check plans then have nothing to check).
  virtual std::vector<std::string> plans() { return {}; }
};

// The medium the tables live on: a directory of files, or a database.
class Backend {
 public:
  virtual ~Backend() = default;
  // Opens the table of decl: 0, or kRebuild with the table open (its key or
  // filter index missing or stale: build() may be called), or the codes of
  // store::open without a table.
  virtual int open(const FileDecl& decl, std::unique_ptr<Table>& out) = 0;
  // Makes an empty table and opens it; never replaces one (kAccessDenied).
  virtual int create(const FileDecl& decl, std::unique_ptr<Table>& out) = 0;
  // Opens the table for reading only, sharing it with other readers, as
  // open() does otherwise (store.h: open_readable).
  virtual int open_read_only(const FileDecl&, std::unique_ptr<Table>&) { return kNotSupported; }
  // Tables that show decls' files as they all were at one moment, for
  // reading only, while another program holds them for writing
  // (store.h: open_consistent): a moment at which batches() says kNone.
  // Never keeps that program's write waiting long (a few milliseconds at a
  // time). 0 with out filled in decls' order, or open's codes (`failed` the
  // index of the file concerned) with out empty; kNotSupported where the
  // back end needs none (several operators read one register anyway).
  virtual int open_snapshot(const std::vector<const FileDecl*>& /*decls*/,
                            const std::function<Batches()>& /*batches*/,
                            std::vector<std::unique_ptr<Table>>& /*out*/, std::size_t& failed) {
    failed = 0;
    return kNotSupported;
  }
  // store.h: check_copy and restore; kNotSupported where there are no
  // files to copy or put back.
  virtual int check_copy(const FileDecl& /*decl*/, const std::string& /*path*/) {
    return kNotSupported;
  }
  virtual int restore(const std::vector<RestoreFile>& /*files*/, std::size_t& failed,
                      std::size_t& replaced) {
    failed = replaced = 0;
    return kNotSupported;
  }
  // Snapshot (above); nothing to do by default.
  virtual int begin_snapshot() { return 0; }
  virtual void end_snapshot() {}
  // The bound of every lock wait from now on (store.h: set_lock_wait).
  virtual void set_lock_wait(int /*ms*/) {}
  // Why the back end cannot reach its data any more (a server lost and not
  // reached again), for the report of a failure that ends the program; ""
  // while it can.
  virtual std::string unreachable() const { return ""; }
  // True when the tables of a batch commit as one (one server transaction);
  // false when each table commits on its own (the files), and the store
  // then keeps a batch's undo on disk across the commits (journal.cpp).
  virtual bool commits_together() const { return false; }
  // How messages name the file of decl: the data file ("AGENCY.DAT"), or
  // the table on a server ("agency").
  virtual std::string place(const FileDecl& decl) const { return decl.file_name; }
  // The back end's own words for the last failure on decl's file that its
  // code alone does not tell ("permission denied for table agency", what
  // to do about it), "" when none; the files' codes say it all.
  virtual std::string reason(const FileDecl&) const { return ""; }
  // store.h: setup (kNotSupported where there is no server).
  virtual int setup(const std::vector<const FileDecl*>&, const SetupRoles&, SetupReport&) {
    return kNotSupported;
  }
};

// The back end files are opened on from now on (files already open keep
// theirs); nullptr: the one connect("") gives, the default.
void set_backend(std::unique_ptr<Backend> b);

// --- choosing a back end ------------------------------------------------
// A kind of back end, known by the form of the connection text it takes
// ("" stands for the data files in directory()). Each back end's library
// adds its own at start-up (it is linked whole, see runtime/store/
// CMakeLists.txt); the program names none.
struct Kind {
  const char* name;
  // Whether this kind takes `connection`. A kind that takes whatever no
  // other takes (catch_all) is asked last.
  bool (*takes)(const std::string& connection);
  bool catch_all;
  // The back end on `connection`, or nullptr and `message` saying why
  // (never a password).
  std::unique_ptr<Backend> (*open)(const std::string& connection, std::string& message);
  // Blanks, in place, what the connection's text shows of a password (a
  // command-line argument other users can read); nullptr: nothing to hide.
  void (*hide_secret)(char* connection);
  // Async-signal-safe: removes what the kind left on disk for the tables
  // open now (store.h: drop_snapshots); nullptr: nothing.
  void (*drop_snapshots)();
};
// Adds a kind; true (for a static initializer).
bool add_kind(const Kind& kind);
// The back end for a connection's text, by its form: nullptr and `message`
// when no kind takes it or its kind cannot open it.
std::unique_ptr<Backend> connect(const std::string& connection, std::string& message);
// The kind's hide_secret for a connection given on the command line.
void hide_secret(char* connection);

}  // namespace store::backend

namespace store::detail {
// The plans of f's table (Table::plans), for the tests of a back end.
std::vector<std::string> query_plans(File& f);
}  // namespace store::detail
