// Writes and their recovery: add, put, del and build, each one transaction
// of its file, or one savepoint of a batch's transaction.
//
// States of a file, and the transitions between them:
//   Idle         no transaction; nothing pending.
//   Writing      Idle --begin--> Writing: the back end's transaction is open
//                and the write body runs; before it changes a record number
//                it takes that number's state (the undo).
//                Writing --commit ok--> Idle: the write is durable.
//                Writing --body failed / commit failed before any change-->
//                Idle (rolled back): nothing was written.
//                Writing --commit failed after the body changed a number-->
//                Pending: the commit may have passed its commit point.
//   Pending      pending_restore holds the undo. Every operation first
//                settles: Pending --settle: the numbers read back as the undo
//                has them, or put back in a transaction of their own-->
//                Idle; Pending --settle failed (the fault is still there)-->
//                Pending, and a write answers 62 without touching the file.
//   Batched      Idle --begin(files)--> Batched: the transaction stays open
//                across writes; a write of several statements runs under a
//                savepoint (see Marker)
//                (Batched --write ok--> Batched, its undo kept for numbers at
//                or below `above`; Batched --write failed--> Batched, the
//                savepoint undone, or Broken when the failure ended the
//                transaction). Batched --commit ok--> Idle; Batched
//                --rollback--> Idle; Batched --commit failed--> Pending with
//                the batch's undo (this file committed, or perhaps did).
//   Broken       a failure ended the batch's transaction: every write and the
//                commit give its code; Broken --commit/rollback--> Idle.
#include <algorithm>
#include <cstring>

#include "runtime/store/internal.h"
#include "runtime/store/key.h"

namespace store {

int report(File::Impl& d, int code) {
  return code == kInUse ? set_error(code, d.table->holder()) : set_error(code);
}

int restore_undo(backend::Table& t, const Undo& u) {
  int code = t.begin();
  if (code == 0 && u.above != Undo::kNoneAdded) code = t.remove_above(u.above);
  for (std::size_t i = 0; code == 0 && i < u.records.size(); ++i) code = t.put_state(u.records[i]);
  // After the records: a number added, then changed or deleted, ends absent.
  if (code == 0 && !u.added.empty()) code = t.remove_rows(u.added);
  if (code == 0) code = t.commit();
  if (code != 0 && t.active()) t.rollback();
  return code;
}

namespace {

std::vector<File*> g_batch;  // the files of the open batch, in begin order
int g_batch_broken = 0;      // a write ended the batch's transaction: its code

bool same(const RecnoState& a, const RecnoState& b) {
  return a.row == b.row && a.free == b.free &&
         (!a.row ||
          (a.key_null == b.key_null && a.key == b.key && a.data == b.data && a.memo == b.memo));
}

// True when every number of the undo reads as it has it: nothing to write
// (a single write whose commit failed before its commit point).
bool unchanged(backend::Table& t, const Undo& u) {
  if (u.above != Undo::kNoneAdded || !u.added.empty()) return false;
  for (const RecnoState& s : u.records) {
    RecnoState now;
    if (t.get_state(s.recno, now) != 0 || !same(s, now)) return false;
  }
  return true;
}

// Inside a batch, the savepoint that a write of more than one statement
// takes before its first, so that its failure undoes it alone; a write of
// one statement needs none (a failed operation leaves the transaction as
// it was: backend.h),
// which keeps an import's adds at one statement each. Outside a batch the
// write's own transaction does the work: need() does nothing.
struct Marker {
  backend::Table* table = nullptr;  // null outside a batch
  bool marked = false;
  int need() {
    if (table == nullptr || marked) return 0;
    const int code = table->mark();
    marked = code == 0;
    return code;
  }
};

// The body of a write: given where to record the state of the number it
// changes (before changing it), whether it did, and the marker to call
// before a second statement, returns a store code.
template <class Body>
int write_in_batch(File::Impl& d, Body body) {
  if (g_batch_broken) return g_batch_broken;
  backend::Table& t = *d.table;
  Marker mark{&t};
  RecnoState before;
  bool taken = false;
  int code = body(before, taken, mark);
  if (code == 0 && (!mark.marked || (code = t.unmark(true)) == 0)) {
    d.batch_wrote = true;
    // Numbers above `above` are undone wholesale; the others one by one, as
    // they were when the batch first touched them.
    if (taken && before.recno <= d.batch_undo.above && d.batch_seen.insert(before.recno).second)
      d.batch_undo.records.push_back(std::move(before));
    return 0;
  }
  if (!t.active()) return g_batch_broken = code;  // Batched -> Broken
  if (mark.marked) t.unmark(false);
  return code;
}

template <class Body>
int write(File::Impl& d, Body body) {
  d.drop_live();
  if (!d.settle()) return kWriteFailed;
  if (d.in_batch) return write_in_batch(d, body);
  backend::Table& t = *d.table;
  if (int code = t.begin()) return code;  // Idle -> Writing
  RecnoState before;
  bool taken = false;
  Marker none;
  int code = body(before, taken, none);
  if (code == 0) {
    if ((code = t.commit()) == 0) return 0;  // Writing -> Idle
    if (t.active()) t.rollback();
    if (taken && !t.nothing_committed()) {  // Writing -> Pending
      d.pending = Undo{};
      d.pending.records.push_back(std::move(before));
      d.pending_restore = true;
      d.settle();
    }
    return code;
  }
  if (t.active()) t.rollback();  // Writing -> Idle, nothing written
  return code;
}

// Ends the batch state of a file; no record of it is current.
void end_batch(File::Impl& d) {
  d.in_batch = false;
  d.batch_undo = Undo{};
  d.batch_seen.clear();
  d.batch_freed.clear();
  d.batch_wrote = false;
  d.drop_live();
  d.current = 0;
}

backend::RowWrite row_of(File::Impl& d, std::string& key) {
  return {d.record, d.decl.memo_size > 0 ? d.memo : nullptr,
          key_of(d.decl, d.record, key) ? &key : nullptr};
}

// put and del: one change to the current record (of several statements:
// `several`); 33 when none is current.
template <class Change>
int change_current(File& f, bool several, Change change) {
  File::Impl* d = open_impl(f);
  if (!d) return set_error(kFileNotOpen);
  if (d->current == 0) return set_error(kNotAvailable);
  return report(*d, write(*d, [&](RecnoState& before, bool& taken, Marker& mark) -> int {
    if (int code = d->table->get_state(d->current, before)) return code;
    taken = true;
    if (!before.row) return kNotAvailable;
    if (int code = several ? mark.need() : 0) return code;
    return change(*d);
  }));
}

}  // namespace

bool File::Impl::settle() {
  if (pending_restore && (unchanged(*table, pending) || restore_undo(*table, pending) == 0)) {
    pending_restore = false;  // Pending -> Idle
    pending = Undo{};
    journal::drop(*this);
  }
  return !pending_restore;
}

int add(File& f) {
  File::Impl* d = open_impl(f);
  if (!d) return set_error(kFileNotOpen);
  std::int64_t recno = 0, version = 0;
  const bool numbered = d->table->fresh_numbers();
  int code = write(*d, [&](RecnoState& before, bool& taken, Marker& mark) {
    if (int c = d->table->allocate(recno)) return c;
    if (numbered) {
      // A number nothing ever had: its undo is its removal (a batch keeps
      // the numbers in `added`).
      before = RecnoState{};
      before.recno = recno;
      taken = !d->in_batch;
      std::string key;
      return d->table->insert(recno, row_of(*d, key), version);
    }
    // A batch undoes the numbers it adds above its start wholesale.
    const bool fresh = d->in_batch && recno > d->batch_undo.above;
    if (!fresh) {
      if (int c = d->table->get_state(recno, before)) return c;
      taken = true;
    }
    // A listed number comes off the free list first: two statements.
    if (fresh ? d->batch_freed.count(recno) > 0 : before.free)
      if (int c = mark.need()) return c;
    std::string key;
    return d->table->insert(recno, row_of(*d, key), version);
  });
  if (code == 0) {
    d->current = recno;
    d->current_version = version;
    if (numbered && d->in_batch) d->batch_undo.added.push_back(recno);
  }
  return set_error(code);
}

int add_all(File& f, const unsigned char* rows, std::size_t n) {
  File::Impl* d = open_impl(f);
  if (!d) return set_error(kFileNotOpen);
  if (!d->in_batch) return set_error(kWriteFailed);
  const std::size_t record = d->decl.record_size, size = record + d->decl.memo_size;
  if (g_batch_broken) return set_error(g_batch_broken);
  d->drop_live();
  if (!d->settle()) return set_error(kWriteFailed);
  std::vector<backend::RowWrite> all;
  std::vector<std::string> keys(n);
  all.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char* row = rows + i * size;
    bool keyed = key_of(d->decl, row, keys[i]);
    all.push_back({row, d->decl.memo_size ? row + record : nullptr, keyed ? &keys[i] : nullptr});
  }
  std::vector<std::int64_t> recnos;
  int code = d->table->insert_rows(all, recnos);
  if (code == kNotSupported) {
    // One by one through the buffer, which keeps the last row.
    for (std::size_t i = 0; i < n; ++i) {
      std::memcpy(d->record, rows + i * size, record);
      if (d->decl.memo_size && d->memo)
        std::memcpy(d->memo, rows + i * size + record, size - record);
      if ((code = add(f)) != 0) return code;
    }
    return set_error(0);
  }
  if (code == 0) {
    d->batch_wrote = true;
    d->batch_undo.added.insert(d->batch_undo.added.end(), recnos.begin(), recnos.end());
  } else if (!d->table->active()) {
    g_batch_broken = code;
  }
  return report(*d, code);
}

int put(File& f) {
  std::int64_t version = 0;
  int code = change_current(f, false, [&](File::Impl& d) {
    std::string key;
    version = d.current_version;
    return d.table->update(d.current, row_of(d, key), version);
  });
  if (code == 0) f.impl().current_version = version;
  return code;
}

int del(File& f) {
  File::Impl& d = f.impl();
  int code = change_current(f, true, [](File::Impl& in) { return in.table->remove(in.current); });
  if (code == 0) {
    if (d.in_batch && d.current > d.batch_undo.above) d.batch_freed.insert(d.current);
    d.current = 0;
  }
  return code;
}

int build(File& f) {
  File::Impl* d = open_impl(f);
  if (!d) return set_error(kFileNotOpen);
  int code = write(*d, [&](RecnoState&, bool&, Marker& mark) {
    int c = mark.need();
    return c != 0 ? c : d->table->build();
  });
  if (code == 0) d->key_ok = true;
  return set_error(code);
}

int begin(const std::vector<File*>& files) {
  if (!g_batch.empty()) return set_error(kAlreadyOpen);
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
      // Fresh numbers need no start: the batch names its adds.
      if (!d->settle())
        code = kWriteFailed;
      else if ((code = d->table->begin()) == 0 && !d->table->fresh_numbers() &&
               (code = d->table->highest(above)) != 0)
        d->table->rollback();
      else if (d->table->fresh_numbers())
        above = Undo::kNoneAdded;
    }
    if (code != 0) {
      rollback();
      return set_error(code);
    }
    d->in_batch = true;  // Idle -> Batched
    d->batch_undo.above = above;
    g_batch.push_back(f);
  }
  return set_error(0);
}

int commit() {
  std::vector<File*> files;
  files.swap(g_batch);
  int code = g_batch_broken;
  g_batch_broken = 0;
  // Files that commit one by one keep their undo on disk until the last.
  std::string group;
  if (code == 0 && !medium().commits_together()) code = journal::write(files, group);
  std::size_t failed = files.size();  // the first file whose commit failed
  for (std::size_t i = 0; code == 0 && i < files.size(); ++i) {
    if ((code = files[i]->impl().table->commit()) != 0) failed = i;
  }
  if (code == 0 && !group.empty()) journal::committed(group, files);
  // A failure the back end knows committed nothing leaves nothing to undo:
  // putting the numbers back would overwrite what others wrote since.
  const bool none_committed =
      code != 0 && failed < files.size() && files[failed]->impl().table->nothing_committed();
  for (std::size_t i = 0; i < files.size(); ++i) {
    File::Impl& d = files[i]->impl();
    // Also a transaction that a lost connection ended: the back end forgets it.
    d.table->rollback();
    Undo undo = std::move(d.batch_undo);
    end_batch(d);
    // The files committed before the failure, and the failed one (its
    // commit may have passed its commit point), are brought back; a part
    // on disk stays as long as its file's undo is pending.
    if (code != 0 && i <= failed && failed < files.size() && !none_committed) {
      d.pending = std::move(undo);  // Batched -> Pending
      d.pending_restore = true;
      d.settle();
    } else {
      journal::drop(d);
    }
  }
  return set_error(code);
}

void rollback() {
  std::vector<File*> files;
  files.swap(g_batch);
  g_batch_broken = 0;
  for (File* f : files) {
    File::Impl& d = f->impl();
    d.table->rollback();  // a no-op without a transaction
    end_batch(d);
  }
}

bool batch_open() { return !g_batch.empty(); }

void leave_batch(File& f) {
  if (std::find(g_batch.begin(), g_batch.end(), &f) != g_batch.end()) rollback();
}

int hold(File& f) {
  File::Impl* d = open_impl(f);
  if (!d) return set_error(kFileNotOpen);
  if (d->current == 0) return set_error(kNotAvailable);
  int code = d->table->hold(d->current);
  if (code == 0) d->held = d->current;
  return report(*d, code);
}

// The record hold() held, whatever is current now (a write in a batch, or a
// delete, leaves none current).
void release(File& f) {
  File::Impl* d = open_impl(f);
  if (d && d->held != 0) d->table->release(d->held);
  if (d) d->held = 0;
}

int lock(File& f) {
  File::Impl* d = open_impl(f);
  if (!d) return set_error(kFileNotOpen);
  if (d->current == 0) return set_error(kNotAvailable);
  return report(*d, d->table->lock(d->current));
}

void set_lock_wait(int ms) { medium().set_lock_wait(ms); }

}  // namespace store
