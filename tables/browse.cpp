// The browse-table engine.
//
// Only the page on the screen is held in memory: the page list holds one
// entry per visible row (the shown fields of a record and its record
// number), first entry = top row. Every movement starts from the record at
// one end of the page, positions the file on it again by key value and
// record number, and reads on from there, so memory and work per keystroke
// do not grow with the file.
//
// Invariants:
//  1. After every fill step the page list holds at most COUNT entries; a
//     fill that makes it COUNT + 1 drops the entry at the far end.
//  2. The list area shows exactly the page list: row k holds entry k, rows
//     beyond the last entry are blank (First Page and Last Page blank the
//     area; every other step keeps the page full or ends in Last Page).
//  3. A table with a range lists only records whose range field holds the
//     range value; the fill steps stop, found = 0, at the first other one,
//     so the range's ends act as the ends of the file.
//  4. A table with a filter fills only with records the store's filter
//     passes; no other step looks at the filter, so positioning on a record
//     the filter rejects passes on to the next one it accepts.
//  5. ACTIONCODE is put back to its value at entry before every accept; only
//     a pick on a lookup leaves it changed (0).
//
// States of one call: opening (window shown, first page built or, for a
// lookup, the page of the typed code), the main loop (accept, act on the
// field and key), leaving (page list emptied, window closed).
#include "tables/browse.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <string>

#include "data/globals.h"
#include "data/lookup.h"
#include "runtime/term/keys.h"
#include "runtime/types.h"

namespace tables {
namespace {

constexpr screen::Hue kListHue = 0x1f;  // list fields, bright white on blue
constexpr int kListField = 3;
constexpr std::size_t kEntryBytes = 96;  // shown fields of the widest table

char* bytes_of(const screen::Var& v) {
  return v.kind == screen::Var::kDate ? reinterpret_cast<char*>(v.date->b) : v.text;
}
std::size_t size_of(const screen::Var& v) {
  return v.kind == screen::Var::kDate ? sizeof(Long) : v.size;
}
// dst := src, STRING semantics (cut or blank padded).
void assign(const screen::Var& dst, const screen::Var& src) {
  std::size_t n = std::min(size_of(dst), size_of(src));
  std::memmove(bytes_of(dst), bytes_of(src), n);
  std::memset(bytes_of(dst) + n, ' ', size_of(dst) - n);
}

struct Entry {
  std::int32_t record = 0;
  std::array<char, kEntryBytes> data{};
};

class Browse {
 public:
  explicit Browse(const TableDecl& t);
  void run();

 private:
  // Steps.
  void fill_next();
  void fill_previous();
  void step_forward();
  void step_back();
  void show_page();
  void first_page();
  void last_page();
  void next_page();
  void previous_page();
  void page_from_record();
  void same_page();
  void get_selected();
  // Opening on the code in the record buffer (lookups).
  void open_on_buffer();

  // Handlers of the list field; false: leave the table.
  bool on_list_key(int key);
  void on_empty_list();

  // Helpers.
  bool filled(bool forwards);
  Entry make_entry();
  void write_row(int row, const Entry& e);
  void copy_keys_back(const Entry& e);
  void put_range_back();
  bool in_range() const;
  void blank_list();

  const TableDecl& t_;
  screen::ScreenDecl decl_;          // the table's window with the bar bound to bar_
  std::vector<std::size_t> offset_;  // of each column in Entry::data
  std::vector<std::size_t> width_;   // bytes kept of each column
  std::vector<Entry> page_;

  int bar_ = 1;  // bar index, 1..COUNT
  int top_ = 0, left_ = 0;
  int count_ = 0, rows_ = 0, cols_ = 0;
  bool found_ = false;
  std::int32_t wanted_ = 0;
  std::int16_t saved_action_ = 0;
  bool present_ = true;  // records present
  bool opened_ = false;  // range-limited lookup: opening positioning done
  std::string range_value_;
};

Browse::Browse(const TableDecl& t) : t_(t), decl_(t.screen) {
  screen::FieldDecl& list = decl_.fields[kListField - 1];
  list.index = &bar_;
  top_ = decl_.row + list.row - 1;
  left_ = decl_.col + list.col - 1;
  count_ = rows_ = list.rows;
  cols_ = list.width;
  std::size_t at = 0;
  for (const Column& c : t_.columns) {
    std::size_t w = std::min(size_of(c.var), kEntryBytes - at);
    offset_.push_back(at);
    width_.push_back(w);
    at += w;
  }
  page_.reserve(static_cast<std::size_t>(count_) + 1);
}

// --- helpers ---------------------------------------------------------------

bool Browse::in_range() const {
  const screen::Var& f = t_.range.front().field;
  return std::memcmp(bytes_of(f), range_value_.data(), range_value_.size()) == 0;
}

void Browse::put_range_back() {
  if (t_.range.empty()) return;
  std::memcpy(bytes_of(t_.range.front().field), range_value_.data(), range_value_.size());
}

Entry Browse::make_entry() {
  if (t_.look_up) {
    const LookUp& l = *t_.look_up;
    assign(l.to, l.from);
    data::read_or_blank(*l.file, l.key);
  }
  Entry e;
  e.record = store::pointer(*t_.file);
  for (std::size_t i = 0; i < t_.columns.size(); ++i) {
    std::memcpy(e.data.data() + offset_[i], bytes_of(t_.columns[i].var), width_[i]);
  }
  return e;
}

void Browse::write_row(int row, const Entry& e) {
  for (std::size_t i = 0; i < t_.columns.size(); ++i) {
    const Column& c = t_.columns[i];
    const char* p = e.data.data() + offset_[i];
    int col = decl_.col + c.col - 1;
    if (c.var.kind == screen::Var::kDate && width_[i] == sizeof(Long)) {
      Long d;
      std::memcpy(d.b, p, sizeof d.b);
      screen::show(top_ + row - 1, col, dates::picture(d), kListHue);
    } else {
      screen::show(top_ + row - 1, col, std::string_view(p, width_[i]), kListHue);
    }
  }
}

void Browse::copy_keys_back(const Entry& e) {
  for (std::size_t i = 0; i < t_.columns.size(); ++i) {
    const Column& c = t_.columns[i];
    if (c.key) std::memcpy(bytes_of(c.var), e.data.data() + offset_[i], width_[i]);
  }
}

void Browse::blank_list() { screen::blank(top_, left_, rows_, cols_); }

// Reads the next (previous) record of the table's sequence: false at the
// end, or on a record outside the range (the range field is then put back).
bool Browse::filled(bool forwards) {
  store::File& f = *t_.file;
  if (t_.filter >= 0) {
    if (forwards ? store::eof(f, t_.filter) : store::bof(f, t_.filter)) return false;
    if ((forwards ? store::next(f, t_.filter) : store::previous(f, t_.filter)) != 0) return false;
  } else {
    if (forwards ? store::eof(f) : store::bof(f)) return false;
    if ((forwards ? store::next(f) : store::previous(f)) != 0) return false;
  }
  if (!t_.range.empty() && !in_range()) {
    put_range_back();
    return false;
  }
  return true;
}

// --- steps -----------------------------------------------------------------

void Browse::fill_next() {
  found_ = filled(true);
  if (!found_) return;
  page_.push_back(make_entry());
  if (page_.size() > static_cast<std::size_t>(count_)) page_.erase(page_.begin());
}

void Browse::fill_previous() {
  found_ = filled(false);
  if (!found_) return;
  page_.insert(page_.begin(), make_entry());
  if (page_.size() > static_cast<std::size_t>(count_)) page_.pop_back();
}

void Browse::step_forward() {
  const Entry& e = page_.back();
  copy_keys_back(e);
  store::set(t_.key, t_.key, e.record);
  store::next(*t_.file);
}

void Browse::step_back() {
  const Entry& e = page_.front();
  copy_keys_back(e);
  store::set(t_.key, t_.key, e.record);
  store::previous(*t_.file);
}

void Browse::show_page() {
  int bar = bar_;
  for (std::size_t k = 0; k < page_.size(); ++k) {
    write_row(static_cast<int>(k) + 1, page_[k]);
    if (page_[k].record == wanted_) bar = static_cast<int>(k) + 1;
  }
  bar_ = bar;
  wanted_ = 0;
  store::clear(*t_.file);
}

void Browse::first_page() {
  blank_list();
  page_.clear();
  if (t_.range.empty()) {
    store::set(t_.key);
  } else {
    store::clear(*t_.file, -1);
    put_range_back();
    store::set(t_.key, t_.key, 0);
  }
  for (int i = 0; i < count_; ++i) {
    fill_next();
    if (!found_) break;
  }
  bar_ = 1;
  show_page();
}

void Browse::last_page() {
  int bar = bar_;
  blank_list();
  page_.clear();
  if (t_.range.empty()) {
    store::set(t_.key);
  } else {
    store::clear(*t_.file, 1);
    put_range_back();
    store::set(t_.key, t_.key, INT32_MAX);
  }
  for (int i = 0; i < count_; ++i) {
    fill_previous();
    if (!found_) break;
  }
  bar_ = bar;
  show_page();
}

void Browse::next_page() {
  bool was_empty = page_.empty();
  for (int i = 0; i < count_; ++i) {
    fill_next();
    if (found_) continue;
    if (was_empty) {
      last_page();
      return;
    }
    break;
  }
  show_page();
}

void Browse::previous_page() {
  for (int i = 0; i < count_; ++i) {
    fill_previous();
    if (!found_) break;
  }
  show_page();
}

void Browse::page_from_record() {
  store::set(t_.key, t_.key, wanted_);
  if (wanted_ == 0) {
    store::next(*t_.file);
    wanted_ = store::pointer(*t_.file);
    store::skip(*t_.file, -1);
  }
  page_.clear();
  next_page();
}

void Browse::same_page() {
  const Entry& e = page_.front();
  copy_keys_back(e);
  store::set(t_.key, t_.key, e.record);
  page_.clear();
  next_page();
}

// A bar off the page (never left there by the list field) reads nothing and
// fails like a record that can no longer be read.
void Browse::get_selected() {
  if (bar_ >= 1 && static_cast<std::size_t>(bar_) <= page_.size()) {
    store::get(*t_.file, page_[static_cast<std::size_t>(bar_) - 1].record);
  } else {
    store::get(*t_.file, 0);
  }
}

void Browse::open_on_buffer() {
  wanted_ = store::pointer(*t_.file);
  if (wanted_ == 0) {
    store::set(t_.key, t_.key);
    store::next(*t_.file);
    wanted_ = store::pointer(*t_.file);
  }
  page_from_record();
}

// --- main loop -------------------------------------------------------------

void Browse::on_empty_list() {
  store::clear(*t_.file);
  if (t_.mode == Mode::kMaintain) ACTIONCODE = kAdd;
  store::get(*t_.file, 0);
  put_range_back();
  if (t_.mode == Mode::kMaintain) t_.form();
  wanted_ = store::pointer(*t_.file);
  first_page();
  if (page_.empty()) {
    present_ = false;
    screen::select(1);
  }
}

bool Browse::on_list_key(int key) {
  store::File& f = *t_.file;
  const bool maintain = t_.mode == Mode::kMaintain;
  switch (key) {
    case keys::kIns:
      store::clear(f);
      if (!maintain) {
        store::get(f, 0);
        put_range_back();
        return true;
      }
      ACTIONCODE = kAdd;
      store::get(f, 0);
      t_.form();
      if (ACTIONCODE == kNoAction) {
        wanted_ = store::pointer(f);
        page_from_record();
      }
      return true;
    case keys::kEnter:
    case keys::kCtrlEnter:
      get_selected();
      if (!maintain) {
        // A pick is reported only for a record actually read.
        if (key == keys::kEnter && store::error().empty()) {
          ACTIONCODE = kNoAction;
          return false;
        }
        if (!store::error().empty()) {
          wanted_ = store::pointer(f);
          page_from_record();
        }
        return true;
      }
      if (store::error().empty()) {
        ACTIONCODE = kChange;
        t_.form();
        if (ACTIONCODE != kNoAction) return true;
      }
      wanted_ = store::pointer(f);
      page_from_record();
      return true;
    case keys::kDel:
      get_selected();
      if (maintain && store::error().empty()) {
        ACTIONCODE = kDelete;
        t_.form();
        if (ACTIONCODE == kNoAction) {
          int bar = bar_;
          same_page();
          bar_ = bar;
        }
      }
      return true;
    case keys::kDown:
      step_forward();
      fill_next();
      if (found_) {
        screen::scroll(top_, left_, rows_, cols_, 1);
        write_row(bar_, page_.back());
      }
      return true;
    case keys::kUp:
      step_back();
      fill_previous();
      if (found_) {
        screen::scroll(top_, left_, rows_, cols_, -1);
        write_row(bar_, page_.front());
      }
      return true;
    case keys::kPgDn:
      step_forward();
      next_page();
      return true;
    case keys::kPgUp:
      step_back();
      previous_page();
      return true;
    case keys::kCtrlPgDn:
      last_page();
      bar_ = static_cast<int>(page_.size());
      return true;
    case keys::kCtrlPgUp:
      first_page();
      bar_ = 1;
      return true;
    default:
      return true;
  }
}

void Browse::run() {
  saved_action_ = ACTIONCODE;
  screen::Window window(decl_);
  screen::setcursor();
  bar_ = 1;
  store::cache(t_.key, 0.25);
  if (!t_.range.empty()) {
    for (const RangeField& r : t_.range) assign(r.field, r.source);
    const screen::Var& f = t_.range.front().field;
    range_value_.assign(bytes_of(f), size_of(f));
  } else if (t_.mode == Mode::kSelect) {
    open_on_buffer();
  } else {
    first_page();
  }
  present_ = true;

  for (;;) {
    ACTIONCODE = saved_action_;
    put_range_back();
    int field = screen::accept_turn();
    int key = screen::keycode();
    if (key == keys::kCtrlEsc) break;
    if (field == 1) {
      if (key == keys::kEsc || !present_) break;
      if (!t_.range.empty() && !opened_) {
        opened_ = true;
        open_on_buffer();
        present_ = true;
      }
    } else if (field == 2) {
      screen::select(key == keys::kEsc ? 1 : kListField);
    } else if (field == kListField) {
      if (page_.empty()) {
        on_empty_list();
      } else if (!on_list_key(key)) {
        break;
      }
    }
  }
  page_.clear();
}

}  // namespace

void run_table(const TableDecl& table) {
  Browse b(table);
  b.run();
}

}  // namespace tables
