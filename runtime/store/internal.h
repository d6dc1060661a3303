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
// above `above` (added by it) removed.
struct Undo {
  static constexpr std::int64_t kNoneAdded = INT64_MAX;
  std::vector<RecnoState> records;
  std::int64_t above = kNoneAdded;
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
// Ends the program with "ERROR IN <operation>: <code> <text>".
[[noreturn]] void die(const char* operation, int code);
// The open files, for close_all and the batch.
File*& open_files();
// Counts a read step for row_steps().
void count_step();
// The back end files are opened on.
backend::Backend& medium();
// Rolls back the open batch if f belongs to it.
void leave_batch(File& f);

}  // namespace store
