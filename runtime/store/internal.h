// The store's state of one file, shared by its units (cursor.cpp,
// write.cpp, file.cpp); nothing outside runtime/store includes this.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "runtime/store/backend.h"
#include "runtime/store/store.h"

namespace store {

using backend::Bound;
using backend::Order;
using backend::RecnoState;

// Where the cursor stands against its back end's cursor (see cursor.cpp).
enum class Live : std::uint8_t { kNone, kConsumed, kPending, kDone };

// What to bring back after a write whose commit failed, perhaps after its
// commit point: record numbers as they were and, for a batch, every number
// above `above` (added by it) removed; on a back end of fresh numbers
// (backend.h, invariant 3) `added` names a batch's adds instead.
struct Undo {
  static constexpr std::int64_t kNoneAdded = INT64_MAX;
  std::vector<RecnoState> records;
  std::int64_t above = kNoneAdded;
  std::vector<std::int64_t> added;
};

struct File::Impl {
  const FileDecl& decl;
  unsigned char* record;
  unsigned char* memo;
  std::unique_ptr<backend::Table> table;  // null: not open
  File* next_open = nullptr;
  bool key_ok = false;  // key and filter indexes present and current

  // The cursor (cursor.cpp).
  std::int64_t current = 0;
  std::int64_t current_version = 0;
  std::int64_t held = 0;  // the record hold() holds, 0 none
  Order order = Order::kRecno;
  Bound ahead, back;
  int live_dir = 0;
  int live_filter = -1;
  Live live_state = Live::kNone;
  backend::RowView pending_row;  // the row peeked (kPending)

  // Writes and recovery (write.cpp).
  Undo pending;
  bool pending_restore = false;
  bool in_batch = false;
  Undo batch_undo;
  std::unordered_set<std::int64_t> batch_seen;   // numbers with their undo taken
  std::unordered_set<std::int64_t> batch_freed;  // numbers above `above` it deleted
  bool batch_wrote = false;                      // a write of the batch succeeded
  // The file's undo on disk while a batch over several files commits, and
  // after, while the undo is pending (journal.cpp); empty: none.
  std::string undo_part;

  Impl(const FileDecl& s, void* r, void* m)
      : decl(s), record(static_cast<unsigned char*>(r)), memo(static_cast<unsigned char*>(m)) {}

  // Ends the back end's cursor; the next read seeks from the position.
  void drop_live() {
    if (table && live_state != Live::kNone) table->stop();
    live_state = Live::kNone;
  }
  // Brings back what a failed commit may have left; true once nothing is
  // pending (write.cpp).
  bool settle();
};

// The file's state when it is open (after a last try at a pending undo),
// else nullptr.
File::Impl* open_impl(File& f);
// What open_detail() gives: cleared by every open, set by journal::recover.
std::string& open_detail_slot();
// Ends the program with "ERROR IN <operation>: <code> <text>".
[[noreturn]] void die(const char* operation, int code);
// A read that failed with `code`: true to read again (the operator waited
// for an unreachable server), false when it was in a snapshot or a batch
// that died with its connection (the error is set: the read gives up);
// anything else ends the program through die() (outage.cpp).
bool read_again(const char* operation, int code);
// The open files, for close_all and the batch.
File*& open_files();
// Counts a read step for row_steps().
void count_step();
// The back end files are opened on.
backend::Backend& medium();
// set_error(code), a kInUse with the holder its table names.
int report(File::Impl& d, int code);
// True while a batch is open (on a server its transaction spans every
// table, its files' and the others').
bool batch_open();
// Rolls back the open batch if f belongs to it.
void leave_batch(File& f);
// Brings the undo's record numbers back, in a transaction of its own: 0 or
// a write code (write.cpp).
int restore_undo(backend::Table& t, const Undo& u);

// A batch over several files whose tables commit one by one (files of their
// own) is made all-or-nothing across a crash by keeping each touched
// file's undo on disk (a part, "<FILE>.<group>.undo") beside a marker of
// the group ("batch.<group>.open"), both written and synced before the
// first commit. The marker's removal is the batch's commit point: a part
// whose marker is there is undone when its file is next opened, one whose
// marker is gone is left over from a batch that committed. Parts are only
// ever removed once the marker exists, and the marker goes when no part is
// left, so no file is undone after another of its group was kept.
namespace journal {
// Writes the parts of the batch's touched files and the marker: 0 (group set,
// each file's undo_part set), or a write code with nothing left behind.
int write(const std::vector<File*>& files, std::string& group);
// After every file of the group committed: the marker, then the parts.
void committed(const std::string& group, const std::vector<File*>& files);
// The file's part is no longer needed (its undo was brought back, or its
// commit never happened); the marker goes with the group's last part.
void drop(File::Impl& d);
// At open, with the file held: undoes a part of the file whose group never
// committed, and tidies what a crash left. 0 or a store code (the file
// stays as it is and the part stays for the next open). t == nullptr: the
// file's parts are dropped unread (a file made anew, or one a restore
// replaces).
int recover(const FileDecl& decl, backend::Table* t);
// Whether the file has an undo waiting that recover() would do.
bool waiting(const FileDecl& decl);
// The batches over several files of directory() now, from their markers:
// kCommitting while a program that runs has one, else kInterrupted when one
// that is gone left a marker with parts.
backend::Batches batches();
}  // namespace journal

}  // namespace store
