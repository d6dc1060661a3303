// The keyed-file store: one data file per declared file, each with exactly
// one key, a single program-wide record buffer and, for some files, a memo.
//
// Every operation works through the file's record buffer (the caller's
// memory, named in the File's constructor) and sets the last error code and
// text (errorcode(), error(), status.h); 0 and the empty text mean success.
//
// Sequences: set() starts a sequence in record-number order, set(key...) one
// in key order; next()/previous() read along it.
//
// Failures that no caller tests (damage or an I/O error met by next,
// previous, eof, bof, skip, get, duplicate or count) end the program through
// rt::fatal() with a report naming the operation, e.g. "ERROR IN NEXT: 38
// INVALID KEY FILE"; the files are closed on the way out. A register's
// server that cannot be reached is asked about first (outage.h).
//
// Inside: this interface (file.cpp: files as wholes; cursor.cpp: sequences
// and reads; write.cpp: writes, their recovery and batches) over one
// back-end seam (backend.h), with each back end a library of its own below
// it, chosen by the form of the connection (backend.h: Kind). status.h
// keeps the last error; key.h makes the keys.
//
// Invariants:
//  1. A record whose key is null (every string component blank and every
//     long component 0) is stored but has no key entry: no key-ordered
//     operation reaches it and it is never a duplicate. Of the others no two
//     share a key value, except where build() found two and left the later
//     one (higher record number) out of the key like a null key.
//  2. Key order is (key value, record number); record-number order is the
//     record number. Record numbers are 1..INT32_MAX; an add takes the
//     lowest deleted number no record uses, else one past the highest. On a
//     server an add takes a number no record ever had, from a sequence, so
//     that adds never wait for one another (gaps are harmless: the number
//     is the program's, never a key).
//  3. The position of a sequence is a point in its order, not a record:
//     after a set, next() reads the first entry at or after the point and
//     previous() the last one at or before it; after a read (or skip) the
//     following next() or previous() reads the entry beyond the one reached.
//     Writes never disturb it: a sequence goes on from its point across
//     adds, puts and deletes.
//  4. A failed add, put or del (40, 61, 62, 63, 5, 38) leaves file, buffer,
//     memo, current record and sequence as they were, so it may be retried.
//  5. Outside a batch every successful add, put and del is committed and
//     synced before it returns; inside one, the batch's writes become
//     durable together at commit() or not at all, also when the program is
//     killed while the batch's files commit one after the other (their
//     undo waits on disk until the last has; journal.cpp).
//  6. Pending restore and settle: when a commit fails after the write had
//     changed a record number, the commit may still have reached the disk,
//     so the file is pending until settle has read those numbers back and,
//     where they differ, put them back as they were before the write. Every
//     operation on the file settles first, and no write goes ahead while
//     anything is pending (it gives 62 and touches nothing). Together with 4
//     this makes a reported failure always mean "not written".
//  7. With the files in directory(), a file opened by open (or create) is held from
//     open to close, so a second program that would write it (a second copy
//     of the screens, an import, a restore) is refused at open (5); a clean
//     close leaves nothing beside the data file. Only open_consistent and
//     open_copies read a file another program holds, from a private copy
//     (see there).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/store/outage.h"
#include "runtime/store/status.h"

namespace store {

enum class FieldType : std::uint8_t { kString, kLong };

struct FieldDecl {
  const char* name;  // "AGY:AGENCYCODE"
  FieldType type;
  std::uint16_t offset;
  std::uint16_t size;
};

// A filter over the key order: records whose field `field` (an index into
// FileDecl::fields, a 1-character string) equals `value`. The store keeps an
// index for each so that stepping to the next matching record is cheap.
struct FilterDecl {
  const char* name;  // "NOTIFY"
  int field;
  char value;
};

struct FileDecl {
  const char* name;       // "AGENCY"
  const char* file_name;  // "AGENCY.DAT"
  std::uint16_t record_size;
  std::vector<FieldDecl> fields;
  const char* key_name;         // "AGY:AGENCYKEY"
  std::vector<int> key_fields;  // indices into fields, most significant first
  std::uint16_t memo_size = 0;  // 0: no memo
  std::vector<FilterDecl> filters;
};

class File;

// A file's one key. Key-ordered operations take the key, as the design names
// them: set(AGENCYKEY), get(AGENCY, AGENCYKEY), duplicate(AGENCYKEY).
struct Key {
  File* file;
};

class File {
 public:
  // `record` is the program-wide record buffer (record_size bytes), `memo` the
  // memo buffer (memo_size bytes) or nullptr. Both outlive the File.
  File(const FileDecl& decl, void* record, void* memo = nullptr);
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  const FileDecl& decl() const;
  // The store's own state of the file; opaque outside runtime/store.
  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// The directory holding the data files (stands for the fixed data
// directory). Must be set before the first open or create.
void set_directory(const std::string& dir);
const std::string& directory();

// True when opening `path` would reach a data file of the directory or a
// file kept beside one (its journal): symbolic links followed (a
// dangling one to the name it would create), the directory compared by
// device and inode whatever its spelling, and any other name compared by
// device and inode too (a hard link). `*which` (if given) gets the file's
// name, e.g. "AGENCY.DAT". Any path of the user's choosing must be checked
// before it is opened: closing a second descriptor on a data file drops the
// lock that keeps a second program out.
bool is_data_file(const std::string& path, std::string* which = nullptr);
// The same tests on what is already found: `st` (an open descriptor's
// fstat) is one of the store's files in directory() by device and inode, or
// `name` in the directory `dir` (fstat of the directory) is one of its names.
// The store's files are the data files, their journals beside them, and
// what the store keeps beside them: undo parts ("FILE.DAT.GROUP.undo"),
// files being made ("FILE.DAT.new.PID") and batch markers
// ("batch.GROUP.open").
bool is_own_file(const struct stat& st, std::string* which = nullptr);
bool is_own_name(const struct stat& dir, const std::string& name, std::string* which = nullptr);
// What `which` (as the tests above give it) is, for a message: "the data
// file AGENCY.DAT", "the file AGENCY.DAT.1-2.undo the store keeps beside the
// data file AGENCY.DAT", ...
std::string describe_own(const std::string& which);
// Files count as data files from construction (File does this).
void declare_file(const FileDecl& decl);
void forget_file(const FileDecl& decl);

// open: 0, or 2 missing file, 3 missing directory, 5 no access / read-only
// file (no write permission, whoever runs the program) / directory not
// writable (no journal could be made) / held by another program, 27 not a
// data file of this layout (zero length, not a database, truncated, another
// program's database, another layout; the file is left untouched), 46 key
// or filter index missing or stale (the file is then open and build() may
// be called), 51 already open. Reads only the file's first pages: its cost
// does not grow with the file.
int open(File& f);
// open_readable: as open, except that a file that may not be written (a
// read-only directory, file or file system: write_refusal() says why) is
// opened for reading only. Other readers may then read it at the same time,
// no program can write it until it is closed, a write gives 63, and a file
// that needs an undo of an interrupted batch (or of its own journal) gives 5,
// since neither can be done.
int open_readable(File& f);
// After an open that failed on a file the store keeps beside the data file
// (an undo part that is damaged or not one of this program's, given as
// 38; one that cannot be read, 65): that file's path and what is wrong with
// it, for a person to read. "" after any other open.
const std::string& open_detail();
// open_consistent: opens `files` for reading so that everything read from
// them until they are closed shows them all as they were at one moment, at
// which no batch (begin) was committing: never a batch in one file and not
// yet in another. For the commands that only read (export, search, check,
// backup) and a reader of the register beside the screens.
//  - Where no other program holds them: each as open_readable opens it,
//    held until close (nothing writes them meanwhile; a program that would
//    is refused with 5).
//  - Where another program holds any of them for writing (the screens):
//    each is read from a private copy of the whole file, taken while that
//    program goes on (its writes wait at most a few milliseconds at a time
//    for the copying), and removed at close. Its cost is a read and a write
//    of every file (in $TMPDIR, else /tmp), so a caller that reads a little
//    often should keep the files open rather than open them for each read.
//    Writes give 63.
// Files already open are left as they are and are not part of the moment.
// 0 when every file is open; otherwise open's codes (5 also when the files
// kept changing for a minute, or a batch that a program that is gone left
// half done waits for its undo) for file `*failed`, and every file this
// call opened is closed again.
int open_consistent(const std::vector<File*>& files, std::size_t* failed = nullptr);
// Whether any of the files open_consistent read from a copy has been
// written since (a commit changed it): cheap, it reads a few bytes of each
// file and takes no lock, so that a reader that answers many small requests
// (a view of the register) can keep its copies until they are outdated,
// then close and open them anew. False for files read in place (nothing
// writes them) and for files that are not open.
bool outdated(const std::vector<File*>& files);
// open_copies: as open_consistent, except that with the files every file is
// read from a private copy, also when no other program holds them, so that
// the reader never holds a data file: the screens, or a command that
// writes, start and write while it lives (each write waits at most a few
// milliseconds while a copy is taken). For a reader that stays (the web
// view), which keeps the copies until outdated() and then renews them. A
// back end that copies nothing (a server) opens the files as
// open_consistent does. The codes of open_consistent (46 when a file's key
// index is stale: whoever writes it next rebuilds it).
int open_copies(const std::vector<File*>& files, std::size_t* failed = nullptr);
// renew_copies: for files open_copies opened, all of them open: when
// outdated(files), takes new copies of them all at one moment and, once
// every one is taken, reads from those (the old ones removed; each file as
// after open: no sequence, no current record). 0 when they are current
// (also when nothing was outdated, which costs what outdated() does);
// otherwise open_consistent's codes for file `*failed`, with the old copies
// still open and read, so a later call may try again.
int renew_copies(const std::vector<File*>& files, std::size_t* failed = nullptr);
// Removes the private copies of every open_consistent whose files are
// still open (or being copied), leaving the files unusable: for a signal
// handler that ends the program at once (async-signal-safe), so that no
// copy stays behind. A copy a program killed outright left is removed by
// the next open_consistent of any program.
void drop_snapshots();
// create: makes an empty data file and leaves it open. Never replaces an
// existing file (gives 5 if one exists).
int create(File& f);
// build: recomputes every key entry and filter entry from the records, in
// one transaction; leaves the file open. Never loses a record: of two
// records with the same key value the later one (higher record number) is
// left out of the key, like a null key. 0, 64 not open, or a write code.
int build(File& f);
// Closes the file; no file but the data file remains beside it. A file
// that is not open is left alone.
void close(File& f);
// Closes every open file (the fatal path and the end of the program).
void close_all();

// Record-number order from the first record.
void set(File& f);
// Key order from its first entry (for next) or its last (for previous).
void set(Key k);
// Key order from the first entry at or after the key value in the buffer.
void set(Key k, Key same);
// Positions on the entry with the buffer's key value and record number n, or
// on the next entry in key order when there is none.
void set(Key k, Key same, std::int32_t n);

// Read the next / previous record of the sequence into the buffer (memo too)
// and make it current. 0, or 33 past the end (buffer, current record and
// position unchanged).
int next(File& f);
int previous(File& f);
// The same restricted to records matching filter `filter` (index into
// FileDecl::filters): reads the next / previous matching record in key order
// from the current position, skipping the others; 33 when there is none.
int next(File& f, int filter);
int previous(File& f, int filter);

// True for an empty file, once the last (first) record of the sequence has
// been read, or after a set past the end (start): exactly when next()
// (previous()) would give 33.
bool eof(File& f);
bool bof(File& f);
// As eof/bof, for the filtered sequence: no matching record lies beyond.
bool eof(File& f, int filter);
bool bof(File& f, int filter);

// Moves the sequence n records (negative: back) without reading; the buffer
// and the current record are unchanged. Past an end it stops there.
void skip(File& f, int n);

// Reads the record with the buffer's key value: 0, or 35 and no current
// record (a null key value is never found). The sequence is not moved.
int get(File& f, Key k);
// Reads record number n: 0, or 35 and no current record (n = 0 always 35).
int get(File& f, std::int32_t n);

// Record number of the current record, 0 if none.
std::int32_t pointer(File& f);

// add: the buffer as a new record, in the lowest deleted record number if
// any; it becomes current. 40: nothing added.
int add(File& f);
// put: rewrites the current record. 33 none current; 40 nothing written.
int put(File& f);
// del: deletes the current record and its memo; no record is current after.
// 33 none current.
// Every failed add/put/del (40, 61, 62, 63, 5, 38) leaves file, buffer,
// memo, current record and sequence as they were, so it may be retried.
// Every successful one is durable when it returns.
int del(File& f);

// One transaction over several open files. While a batch is open, add/put/
// del on its files are not committed one by one (no sync per record); a
// failed one inside the batch is undone alone and the batch goes on, unless
// the failure broke the transaction, in which case every later write and the
// commit give that code. commit() makes them all durable, or (failure) leaves
// every file of the batch exactly as before begin(). rollback() abandons
// them; so does closing a file of the batch. After commit or rollback no
// record of the batch's files is current. begin: 0, 51 a batch is already
// open, 64 a file not open, or a write code (nothing begun). commit: 0 (also
// with no batch open), or 61, 62, 63, 5, 38 ...
int begin(const std::vector<File*>& files);
int commit();
void rollback();

// Several operators on one register (a server back end; with files, where
// one program holds each file from open to close, all of these succeed and
// do nothing). hold: keeps the current record for an edit until release()
// (or the program ends): 0, or 67 when another operator holds it (the error
// text names who and since when). lock:
// inside a batch, locks the current record until commit or rollback, so that
// what was checked of it (a parent's existence) still holds when the batch
// commits. begin_snapshot/end_snapshot: every read between them sees one
// consistent state of every file (a report).
//
// The rule every path that writes follows (the forms, import, a bulk load):
// what the write rests on is read under a lock that keeps it true until
// the commit. A record naming a parent reads that parent with get_parent()
// inside the write's batch, so that a delete of the parent waits for the
// commit and then finds the child; a delete locks its record with lock()
// and runs its check again under that lock, so that no child can be added
// between the check and the delete; a change is checked against the version
// its record was read with (put: 68). A wait for any of these locks lasts
// at most the lock wait (set_lock_wait) and then gives 67, with the holder
// named in the error text ("RECORD IN USE by clerk2 since 10:42").
int hold(File& f);
void release(File& f);
int lock(File& f);
// get_parent: reads the record with the buffer's key value as get() does
// and, while a batch is open (of any files: the parent's file need not be
// one of them), keeps it from being deleted (or its key changed) by another
// program until the batch's commit or rollback. 0, 35 not on file (no
// record current), 67 another program's lock outlasted the lock wait, or a
// read or write code (the batch is then broken: roll it back). Outside a
// batch, and on the files, it is get().
int get_parent(File& f, Key k);
// The longest a lock wait on the server lasts before the operation gives
// 67, in milliseconds; 0 (the start) waits as long as it takes. Call it
// outside a batch. The files have nothing to wait for.
void set_lock_wait(int ms);
// (begin_snapshot and end_snapshot: outage.h.)

// Bulk work for an import, on a back end that does it in one go (a server;
// bulk() says so): elsewhere (the files) the caller gets and adds one by
// one as before. Neither touches the buffer, the current record or the
// sequence.
bool bulk(File& f);
// Which of n records have their key on file: `records` holds n images of
// the record (record_size bytes each); found[i] the number of the record
// holding the key of image i, 0 none (a null key is never found). lock:
// inside a batch, each record found stays locked against deletion and key
// change by another program until the batch ends (FOR KEY SHARE: what a
// check of a parent needs). 0 or a read code (a write code with lock).
int find_all(File& f, const unsigned char* records, std::size_t n, bool lock,
             std::vector<std::int32_t>& found);
// Inside a batch, adds n records in one go: `rows` holds n images of the
// record followed by its memo (record_size + memo_size bytes each). Keys
// are not checked first: a key on file gives 40 and breaks the batch, as
// every other failure does. 0 or a write code.
int add_all(File& f, const unsigned char* rows, std::size_t n);

// Number of records in the file (keyed or not); -1 and 64 when not open.
std::int64_t count(File& f);

// One of the parts a file is read in at once (parts()): a stretch of record
// numbers, read in record-number order on a connection of its own, so that
// each part may be read on a thread of its own. While any part lives the
// program does nothing else with the file: no read, no write.
class Part {
 public:
  struct Impl;
  explicit Part(std::unique_ptr<Impl> impl);
  ~Part();
  // The next record's number and bytes (memo nullptr without one), valid
  // until the next call: 0, 33 past the last, 38 / 60 for a damaged record,
  // or another read failure. Nothing here ends the program or sets the last
  // error: the caller reads the file through a sequence to have that.
  int next(std::int32_t& recno, const unsigned char*& record, const unsigned char*& memo);

 private:
  std::unique_ptr<Impl> impl_;
};
// The file's records in n parts that together read each record once; none
// when the file is not open, has a batch or a pending restore, or its back
// end cannot read in parts.
std::vector<std::unique_ptr<Part>> parts(File& f, int n);

// A search's prefilter where the back end filters (a server): a part with
// the records in which one of the string fields `fields` (indices into
// FileDecl::fields), or the memo when `memo`, may hold the text; they hold
// every one of `pieces` (printable ASCII) in order, ASCII letters in either
// case. A superset: the caller's own matcher decides. None (nullptr) where
// the back end has no such filter (the files) or the file is not open, has
// a batch or a pending restore.
std::unique_ptr<Part> holding(File& f, const std::vector<int>& fields, bool memo,
                              const std::vector<std::string>& pieces);

// Every keyed record in key order, as a part read in one go where the
// back end sorts its rows itself (a server); nullptr where it has no such
// read (the files: set(KEY) and next() are as fast) or the file is not
// open, has a batch or a pending restore.
std::unique_ptr<Part> in_key_order(File& f);

// A problem found by verify(): record number (0 when none applies), the key
// as text (components joined by '/', strings without trailing blanks, may be
// empty) and what is wrong.
struct Problem {
  std::int32_t recno;
  std::string key;
  std::string what;
};
// A record verify() has read: its number and its bytes (record_size of
// them, valid during the call).
using RecordVisit = std::function<void(std::int32_t recno, const unsigned char* data)>;
// Checks the open file: the back end's own integrity check, every record's
// size and its entries in the key and filter indexes, and the free-record
// list. Never writes. Empty when all is well; errorcode() 64 when not open.
// `visit`, when set, is handed every record of the right size in
// record-number order from the same read (a caller's own checks of the
// records then need no pass of their own); what it was handed is complete
// only when verify finds no problem. visit may read other files but must not
// write to f.
std::vector<Problem> verify(File& f, const RecordVisit& visit = nullptr);

// A consistent copy of an open file at `path`, written beside it under a name
// of its own, checked (check_copy) and then moved to `path`, replacing a file
// there. 0, 5 when `path` is a data file open in this program or cannot be
// written, 61/62, or 66 from a back end that keeps no file of its own.
int backup(File& f, const std::string& path);
// Checks a copy at `path` against the declared layout without opening it as
// the live file and without writing it: 0, 2 missing, 5 unreadable, 27 not a
// data file of this layout, 38 damaged, 46 its key index missing or stale.
int check_copy(const FileDecl& decl, const std::string& path);
// Replaces the data file of `decl` in directory() by a copy of the one at
// `path` (checked first), through a file of its own in the directory and a
// rename, so that a crash leaves either the old file or the new one. 0, or
// check_copy's codes, 51 the file is open in this program, 5 another copy of
// the program holds it, 61/62.
int restore(const FileDecl& decl, const std::string& path);
// Restores several files as one: each copy is checked and then copied and
// checked again beside its file under a name of its own; only when every
// one is there (and no other copy of the program holds any old file) are
// they renamed into place, in order. So a failure before the renames
// changes nothing. The codes of restore; `failed` the index of the file the
// code is about, `replaced` how many were in place by then (0 unless a
// rename failed).
struct RestoreFile {
  const FileDecl* decl;
  std::string path;
  // The copy at `path` is the caller's own, on the data directory's file
  // system (one it staged): it is moved into place rather than copied.
  bool move = false;
};
int restore(const std::vector<RestoreFile>& files, std::size_t& failed, std::size_t& replaced);

// Why the data file of `decl` in directory() may not be written, for a
// person to read ("permission denied (read-only directory or file)", ...),
// or "" when nothing in the directory or the file forbids it: the same
// tests open makes, so a 5 that passes them is the lock held by another
// copy of the program. Worked out without opening the file.
std::string write_refusal(const FileDecl& decl);

// Several operators on one register (continued). writable: 0 when writes
// to the open file may be tried, else 69 (the role may only read it: a
// form or a verb refuses before anything is entered) or 64 not open.
int writable(File& f);
// How messages name the file of decl: "AGENCY.DAT" with the files, the
// table ("agency") on a server.
std::string place(const FileDecl& decl);
// The server's own words for the last failure on decl's table, with what
// to do about it where the program knows ("permission denied for table
// agency"); "" with the files, whose codes say it all.
std::string reason(const FileDecl& decl);

// Setting up a register on a server, run once by an administrator: the
// connecting role becomes the owner of the schema and everything in it
// (made where missing), operators are granted exactly what the screens and
// verbs need to read and write, viewers what they need to read. Run again
// it changes nothing. The roles named must exist. 0 (report.changes lists
// what was done, empty when nothing had to be), 35 (report.missing: roles
// that do not exist; nothing done), 5 (report.why: the schema belongs to
// another role, or the role may not make it), 27 (report.why: an object of
// the schema is not the program's), 66 no server, or a write code.
struct SetupRoles {
  std::vector<std::string> operators, viewers;
};
struct SetupReport {
  std::string owner;
  std::vector<std::string> missing;
  std::vector<std::string> changes;
  std::string why;
};
int setup(const std::vector<const FileDecl*>& files, const SetupRoles& roles, SetupReport& report);

// True if another record (not the current one) has the buffer's key value.
bool duplicate(Key k);

// Blank and zero the buffer (and memo); n = -1 lowest, n = 1 highest values
// (strings NUL or 0xFF bytes, longs INT32_MIN or INT32_MAX). A single field
// is cleared with Str::clear / Long::clear.
void clear(File& f, int n = 0);

// Hint: keep a share of the file in memory (backend.h: Table::cache).
void cache(Key k, double share);

// Steps the store's read statements have made since the program started
// (each next, previous, eof, bof, skip step that reads the file, each get
// and duplicate): what an operation costs in reads, for the benchmarks.
std::uint64_t row_steps();

}  // namespace store
