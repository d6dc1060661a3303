// The embedded back end: one SQLite database per data file
// (directory()/AGENCY.DAT ...):
//   records(recno INTEGER PRIMARY KEY, key BLOB, data BLOB, memo BLOB,
//           <one column per filter>)
//   free_recno(recno INTEGER PRIMARY KEY)   deleted numbers
//   layout(name TEXT PRIMARY KEY, value)    'layout', 'filters', 'key'
//   key_index: UNIQUE (key) WHERE key IS NOT NULL
//   <filter>_index: (key) WHERE key IS NOT NULL AND <filter> = '<value>'
//
//  1. The program that may write a file holds it from open to close by a
//     lock on its holder byte (take_holder), so that a second such program
//     is refused at open. Of SQLite's locks it keeps the shared one from its
//     first read on (exclusive locking mode: reads take no lock of their
//     own), and gives up the exclusive lock a write takes as soon as the
//     write ends (release_write_lock), so that a reader of another program
//     can copy the file between its writes; a write waits up to
//     kWriteWaitMs for such a reader's step. A program that may not write
//     the file and finds nobody holding it holds the byte shared and SQLite's
//     shared lock from its first read to close: other readers may read it,
//     nobody writes it. Either way no other program writes the file
//     meanwhile, which is what lets verify read it on a second, lock-free
//     connection beside the first. A reader that finds it held by a writer
//     copies it instead (snapshot.cpp), holding SQLite's shared lock for one
//     short step at a time; hold, lock and begin_snapshot are no-ops.
//  2. Every prepared statement is made on first use and kept until close;
//     the cursor is one of the positioned queries, stepped in place.
//  3. A failed SQLite call is given back as a store code at once
//     (store_code); nothing above this folder sees SQLite codes.
#pragma once

#include <sqlite3.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/store/backend.h"

namespace store::sqlite {

// The store code of an SQLite failure met while opening or checking a file,
// while reading, or while writing.
enum class When : std::uint8_t { kOpening, kReading, kWriting };
int store_code(int rc, When when);
inline int write_code(int rc) { return store_code(rc, When::kWriting); }
inline int read_code(int rc) { return store_code(rc, When::kReading); }
inline int open_code(int rc) { return store_code(rc, When::kOpening); }

int exec_all(sqlite3* db, const std::string& sql);
int pragma_int(sqlite3* db, const char* sql, int& rc);
bool has_column(sqlite3* db, const std::string& name);
std::string quote_id(const std::string& s);
std::string filter_condition(const FileDecl& decl, int filter);
std::string filter_index_sql(const FileDecl& decl, int filter);
std::string index_name(const char* filter);
std::string key_index_sql();
std::string layout_signature(const FileDecl& s);
std::string filter_signature(const FileDecl& s);

std::string column_text(sqlite3_stmt* st, int col);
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

// Whole-file work on an open connection (store codes): build recomputes
// every key and filter entry inside the caller's transaction; verify and
// backup as Table's; cache sets the page cache for a share of the file
// (between 2 MB and 8 MB).
int build_keys(const FileDecl& decl, sqlite3* db);
int verify_file(const FileDecl& decl, sqlite3* db, std::vector<Problem>& out,
                const RecordVisit& visit);
// A second connection to db's file, read-only and taking no lock, or
// nullptr (whole.cpp).
sqlite3* lockless_reader(sqlite3* db);
int backup_file(const FileDecl& decl, sqlite3* db, const std::string& path);
// The end of every backup: write(made) makes the copy under a name of its
// own beside path (a store code), which is then checked and moved to path.
int place_backup(const FileDecl& decl, const std::string& path,
                 const std::function<int(const std::string&)>& write);
void cache_file(sqlite3* db, double share);
// Copies the whole database of `from` into a new file `made`, synced; an
// SQLite code. `made` must not exist.
int copy_database(sqlite3* from, const std::string& made);
// Removes a file made under a name of its own, with its journal.
void remove_made(const std::string& made);
// Keeps the list of open files' connections (make_table and its end).
void register_connection(sqlite3* db, bool open);
// True when path is, or is a journal of, a data file open in this program.
bool names_open_file(const std::string& path);

// Opens a connection with the pragmas every data file gets; `exclusive`:
// SQLite's locks are kept from the first read (or write) on.
int connect(const std::string& path, int flags, sqlite3** db, bool exclusive = true);
// Gives up the exclusive lock a write took on an exclusive connection outside
// a transaction (none of its statements active), down to the shared lock.
void release_write_lock(sqlite3* db);

// The byte of a data file whose lock marks the program holding it: past
// the bytes SQLite locks, and an open file description's lock, which the
// close of another descriptor of the same file never drops. A file's writer
// holds it exclusively, a reader that keeps writers out shared.
constexpr off_t kHolderByte = 0x40000000 + 512;
// How long a write waits for a reader's shared lock (a reader holds one for
// a step of a few milliseconds at a time).
constexpr int kWriteWaitMs = 2000;
// Takes the holder byte of the file at path: 0 with fd open (closing it
// releases the byte), or 5 when another program holds it against us (or the
// file cannot be opened so). Call before any connection to the file.
int take_holder(const std::string& path, bool write, int& fd);

// The table of an open data file; owns the connection, the holder byte's
// descriptor (-1 none) and, for a snapshot, its copy (removed at close).
std::unique_ptr<backend::Table> make_table(const FileDecl& decl, sqlite3* db, int holder = -1,
                                           const std::string& copy = "");
// Opens `path` as a data file of decl (files.cpp): 0 with db set (key_ok:
// its key and filter indexes are current), or a store code.
int open_file(const FileDecl& decl, const std::string& path, bool read_only, sqlite3*& db,
              bool& key_ok);

// Removes a snapshot's copy, and its folder once empty (snapshot.cpp).
void forget_copy(const std::string& copy);
// store.h: drop_snapshots.
void drop_copies_now();
// A file's change counter (header bytes 24-27, changed by every commit), or
// -1 when it cannot be read (snapshot.cpp).
std::int64_t change_counter(const std::string& path);
// backup_file for a snapshot: its private copy's bytes, written to the disk
// as they go so that the writer's syncs meanwhile stay quick.
int backup_copy(const FileDecl& decl, const std::string& copy, const std::string& path);
// Backend::open_snapshot for the files in directory() (snapshot.cpp).
int snapshot(const std::vector<const FileDecl*>& decls,
             const std::function<backend::Batches()>& batches,
             std::vector<std::unique_ptr<backend::Table>>& out, std::size_t& failed);

// What marks a data file as one (PRAGMA application_id, "TARV") and the
// version of its schema (PRAGMA user_version).
constexpr int kApplicationId = 0x54415256;
constexpr int kUserVersion = 1;
// The records table as create makes it with the first `columns` filter
// columns, and every object of a data file as create makes it (schema.cpp).
std::string records_sql(const FileDecl& decl, std::size_t columns);
std::string schema_sql(const FileDecl& decl);
// Checks an open connection against the declared layout, reading only: 0
// (key_ok: the key and filter indexes are present and current), or 27 and
// the codes of open_code (schema.cpp).
int check_layout(sqlite3* db, const FileDecl& decl, bool& key_ok);

// The back end on directory().
std::unique_ptr<backend::Backend> make_backend();

}  // namespace store::sqlite
