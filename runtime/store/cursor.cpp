// The record cursor: sequences, their positions, and reads into the buffer.
//
//  1. The position of a sequence is a pair of bounds, `ahead` for next and
//     `back` for previous. A set leaves both inclusive on its point; a read
//     or skip leaves both exclusive on the entry reached. Positions are
//     values, so a write never invalidates them.
//  2. The back end's cursor steps from the position in one direction under
//     one filter. It is trusted only while nothing moved the position but
//     itself and nothing was written; otherwise it is dropped and the next
//     read seeks afresh. live_state says whether it sits on a row already
//     read (kConsumed), on a row looked at but not read yet by eof/bof
//     (kPending, the row in pending_row), or past its last row (kDone).
#include <climits>
#include <cstring>

#include "runtime/store/internal.h"
#include "runtime/store/key.h"

namespace store {
namespace {

std::uint64_t g_row_steps = 0;

// 0, or 38 / 60 for a damaged row.
int check_row(const FileDecl& decl, const backend::RowView& row) {
  if (row.data == nullptr || row.data_size != decl.record_size) return kInvalidKey;
  if (decl.memo_size > 0 && (row.memo == nullptr || row.memo_size != decl.memo_size))
    return kInvalidMemo;
  return 0;
}

// Copies the row into the buffer (and memo) and makes it current.
void load(File::Impl& d, const backend::RowView& row) {
  std::memcpy(d.record, row.data, d.decl.record_size);
  if (d.decl.memo_size > 0 && d.memo) std::memcpy(d.memo, row.memo, d.decl.memo_size);
  d.current = row.recno;
  d.current_version = row.version;
}

// Moves the back end's cursor (or a new one) onto the next entry in
// direction dir under filter: 0 (kPending), kNotAvailable, or a failure.
int peek(File::Impl& d, int dir, int filter) {
  if (d.live_state != Live::kNone && d.live_dir == dir && d.live_filter == filter) {
    if (d.live_state == Live::kPending) return 0;
    if (d.live_state == Live::kDone) return kNotAvailable;
  } else {
    d.drop_live();
    const Bound& b = dir > 0 ? d.ahead : d.back;
    d.live_dir = dir;
    d.live_filter = filter;
    if ((dir > 0 && b.inf > 0) || (dir < 0 && b.inf < 0)) {
      d.live_state = Live::kDone;
      return kNotAvailable;
    }
    if (int rc = d.table->seek(d.order, dir, filter, b)) return rc;
    d.live_state = Live::kConsumed;
  }
  count_step();
  int rc = d.table->step(d.pending_row);
  if (rc == 0)
    d.live_state = Live::kPending;
  else if (rc == kNotAvailable)
    d.live_state = Live::kDone;
  else
    d.drop_live();
  return rc;
}

// Takes the pending row as the new position (both bounds exclusive).
void take(File::Impl& d) {
  const backend::RowView& row = d.pending_row;
  Bound b;
  b.inf = 0;
  b.recno = row.recno;
  if (d.order == Order::kKey && row.key)
    b.key.assign(reinterpret_cast<const char*>(row.key), row.key_size);
  b.inclusive = false;
  d.ahead = b;
  d.back = std::move(b);
  d.live_state = Live::kConsumed;
}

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
  if (!d) return void(set_error(kFileNotOpen));
  Bound b;
  b.inf = 0;
  key_of(d->decl, d->record, b.key);
  b.recno = n;
  b.inclusive = true;
  start(*d, Order::kKey, b, b);
  set_error(0);
}

int valid_filter(const File::Impl& d, int filter) {
  return filter < 0 || filter >= static_cast<int>(d.decl.filters.size()) ? -1 : filter;
}

// Reads the next entry of direction dir under filter into the buffer.
int read_step(File& f, int dir, int filter, const char* op) {
  File::Impl* d = open_impl(f);
  if (!d) return set_error(kFileNotOpen);
  int rc;
  while ((rc = peek(*d, dir, valid_filter(*d, filter))) != 0 && rc != kNotAvailable)
    if (!read_again(op, rc)) return rc;
  if (rc == kNotAvailable) return set_error(kNotAvailable);
  if (int bad = check_row(d->decl, d->pending_row)) {
    d->drop_live();
    die(op, bad);
  }
  load(*d, d->pending_row);
  take(*d);
  return set_error(0);
}

bool at_edge(File& f, int dir, int filter, const char* op) {
  File::Impl* d = open_impl(f);
  if (!d) {
    set_error(kFileNotOpen);
    return true;
  }
  int rc;
  while ((rc = peek(*d, dir, valid_filter(*d, filter))) != 0 && rc != kNotAvailable)
    if (!read_again(op, rc)) return true;
  return rc == kNotAvailable;
}

// A get's row (rc from the back end) into the buffer.
int got(File::Impl& d, int rc, const backend::RowView& row, const char* op) {
  if (rc == 0) {
    if (int bad = check_row(d.decl, row)) die(op, bad);
    load(d, row);
    return set_error(0);
  }
  d.current = 0;
  if (rc == kNotFound) return set_error(kNotFound);
  die(op, rc);
}

// Reads one row with `read` (the back end's get or find) into the buffer.
template <class Read>
int get_row(File::Impl& d, Read read) {
  backend::RowView row;
  int rc;
  for (;;) {
    count_step();
    rc = read(row);
    if (rc == 0 || rc == kNotFound || !read_again("GET", rc)) break;
  }
  if (rc != 0 && rc != kNotFound) {
    d.current = 0;
    return rc;
  }
  return got(d, rc, row, "GET");
}

}  // namespace

void count_step() { ++g_row_steps; }
std::uint64_t row_steps() { return g_row_steps; }

void set(File& f) {
  File::Impl* d = open_impl(f);
  if (!d) return void(set_error(kFileNotOpen));
  start(*d, Order::kRecno, at_end(-1), at_end(1));
  set_error(0);
}

void set(Key k) {
  File::Impl* d = open_impl(*k.file);
  if (!d) return void(set_error(kFileNotOpen));
  start(*d, Order::kKey, at_end(-1), at_end(1));
  set_error(0);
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
  if (!d) return void(set_error(kFileNotOpen));
  const int dir = n < 0 ? -1 : 1;
  for (int i = 0; i != n; i += dir) {
    int rc;
    while ((rc = peek(*d, dir, -1)) != 0 && rc != kNotAvailable)
      if (!read_again("SKIP", rc)) return;
    if (rc == kNotAvailable) {
      start(*d, d->order, at_end(dir), at_end(dir));
      break;
    }
    take(*d);
  }
  set_error(0);
}

namespace {
// get(f, k), and get_parent's lock while a batch is open.
int get_by_key(File& f, bool parent) {
  File::Impl* d = open_impl(f);
  if (!d) return set_error(kFileNotOpen);
  std::string key;
  if (!key_of(d->decl, d->record, key)) {
    d->current = 0;
    return set_error(kNotFound);
  }
  const bool locking = parent && batch_open();
  if (!locking) return get_row(*d, [&](backend::RowView& row) { return d->table->find(key, row); });
  // A parent's lock wait or a broken batch is the write's failure, never the
  // end of the program: the form reports it.
  backend::RowView row;
  count_step();
  int rc = d->table->find_parent(key, row);
  if (rc == 0 || rc == kNotFound) return got(*d, rc, row, "GET");
  d->current = 0;
  return report(*d, rc);
}
}  // namespace

int get(File& f, Key) { return get_by_key(f, false); }
int get_parent(File& f, Key) { return get_by_key(f, true); }

int get(File& f, std::int32_t n) {
  File::Impl* d = open_impl(f);
  if (!d) return set_error(kFileNotOpen);
  if (n <= 0) {
    d->current = 0;
    return set_error(kNotFound);
  }
  return get_row(*d, [&](backend::RowView& row) { return d->table->get(n, row); });
}

std::int32_t pointer(File& f) {
  File::Impl* d = open_impl(f);
  return d ? static_cast<std::int32_t>(d->current) : 0;
}

bool duplicate(Key k) {
  File::Impl* d = open_impl(*k.file);
  if (!d) {
    set_error(kFileNotOpen);
    return false;
  }
  std::string key;
  if (!key_of(d->decl, d->record, key)) return false;
  bool found = false;
  for (;;) {
    count_step();
    const int rc = d->table->other_has_key(key, d->current, found);
    if (rc == 0) return found;
    if (!read_again("DUPLICATE", rc)) return false;
  }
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

bool bulk(File& f) {
  File::Impl* d = open_impl(f);
  return d && d->table->fresh_numbers();
}

int find_all(File& f, const unsigned char* records, std::size_t n, bool lock,
             std::vector<std::int32_t>& found) {
  found.assign(n, 0);
  File::Impl* d = open_impl(f);
  if (!d) return set_error(kFileNotOpen);
  d->drop_live();
  std::vector<std::string> keys;
  std::vector<std::size_t> of;  // the image each key came from
  std::string key;
  for (std::size_t i = 0; i < n; ++i)
    if (key_of(d->decl, records + i * d->decl.record_size, key)) {
      keys.push_back(key);
      of.push_back(i);
    }
  std::vector<std::int64_t> recnos;
  int code = d->table->find_keys(keys, lock, recnos);
  if (code == kNotSupported) {
    code = 0;
    recnos.assign(keys.size(), 0);
    backend::RowView row;
    for (std::size_t i = 0; code == 0 && i < keys.size(); ++i) {
      count_step();
      code = d->table->find(keys[i], row);
      if (code == 0) recnos[i] = row.recno;
      if (code == kNotFound) code = 0;
    }
  }
  if (code != 0) return set_error(code);
  for (std::size_t i = 0; i < keys.size(); ++i) found[of[i]] = static_cast<std::int32_t>(recnos[i]);
  return set_error(0);
}

struct Part::Impl {
  std::unique_ptr<backend::Part> rows;
  const FileDecl& decl;
};

Part::Part(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Part::~Part() = default;

int Part::next(std::int32_t& recno, const unsigned char*& record, const unsigned char*& memo) {
  backend::RowView row;
  if (int rc = impl_->rows->step(row)) return rc;
  if (int bad = check_row(impl_->decl, row)) return bad;
  recno = static_cast<std::int32_t>(row.recno);
  record = row.data;
  memo = impl_->decl.memo_size > 0 ? row.memo : nullptr;
  return 0;
}

std::vector<std::unique_ptr<Part>> parts(File& f, int n) {
  std::vector<std::unique_ptr<Part>> out;
  File::Impl* d = open_impl(f);
  std::int64_t highest = 0;
  if (!d || d->pending_restore || d->table->active() || n < 1 || d->table->highest(highest) != 0)
    return out;
  for (int i = 0; i < n; ++i) {
    auto rows = d->table->part(highest * i / n + 1, highest * (i + 1) / n);
    if (!rows) return {};
    out.push_back(std::make_unique<Part>(
        std::unique_ptr<Part::Impl>(new Part::Impl{std::move(rows), d->decl})));
  }
  return out;
}

std::unique_ptr<Part> in_key_order(File& f) {
  File::Impl* d = open_impl(f);
  if (!d || d->pending_restore || d->table->active()) return nullptr;
  d->drop_live();
  auto rows = d->table->in_key_order();
  if (!rows) return nullptr;
  return std::make_unique<Part>(
      std::unique_ptr<Part::Impl>(new Part::Impl{std::move(rows), d->decl}));
}

std::unique_ptr<Part> holding(File& f, const std::vector<int>& fields, bool memo,
                              const std::vector<std::string>& pieces) {
  File::Impl* d = open_impl(f);
  if (!d || d->pending_restore || d->table->active() || pieces.empty()) return nullptr;
  for (int field : fields)
    if (field < 0 || field >= static_cast<int>(d->decl.fields.size()) ||
        d->decl.fields[static_cast<std::size_t>(field)].type != FieldType::kString)
      return nullptr;
  d->drop_live();
  auto rows = d->table->holding(fields, memo, pieces);
  if (!rows) return nullptr;
  return std::make_unique<Part>(
      std::unique_ptr<Part::Impl>(new Part::Impl{std::move(rows), d->decl}));
}

}  // namespace store
