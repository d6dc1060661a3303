// The update-form engine.
//
// States of one call: opening (window, the hold of a record to change or
// delete, defaults, delete check; a record another operator holds and a
// refused delete end here), editing (turn by turn), finished; the hold ends
// with the call. Invariants:
//  - ACTIONCODE is 0 on return only when add, put or del succeeded; a lookup
//    may change it while it runs, but every handler puts the form's own value
//    back before the next accept.
//  - Nothing is written except at the last marker, and a failed write leaves
//    the record as edited on the screen and in the buffer, so the operator can
//    retry or abandon; only a change refused because another operator changed
//    the record meanwhile shows the record as it now is (every field and
//    name read again, the typing dropped), so that no write can put back
//    what the form never showed.
//  - For a delete no data field is ever entered: the first marker selects the
//    pause, so Esc there falls back onto the first marker and abandons.
#include "forms/form.h"

#include <cstring>
#include <string>
#include <string_view>

#include "data/globals.h"
#include "data/lookup.h"
#include "runtime/screen/notice.h"
#include "runtime/screen/turns.h"
#include "runtime/term/keys.h"

namespace forms {
namespace {

void apply(const std::vector<Copy>& copies) {
  for (const Copy& c : copies) {
    if (c.from == nullptr)
      std::memset(c.to, ' ', c.size);
    else
      std::memmove(c.to, c.from, c.size);
  }
}

// Prime and read: true when the record is on file.
bool probe(const Probe& p) {
  apply(p.prime);
  return store::get(*p.file, *p.key) == store::kOk;
}

// The last marker and the pause close every form's field list.
int pause_field(const FormDecl& f) { return static_cast<int>(f.screen->fields.size()); }
int last_marker(const FormDecl& f) { return pause_field(f) - 1; }

void show_message() { screen::display_var(FORMMESSAGE.c); }

// While a forward completion pass runs, nothing is redrawn: each field's
// handler comes back here with key 0 and a later field selected.
bool refresh_skipped() {
  int done = screen::field();
  return done > 1 && screen::keycode() == keys::kNone && screen::selected() > done;
}

void show_names(const FormDecl& f) {
  for (const NameDisplay& n : f.names) {
    screen::update();
    apply(n.probe->prime);
    data::read_or_blank(*n.probe->file, *n.probe->key);
    screen::display_var(n.shown);
  }
}

void refresh(const FormDecl& f) {
  if (refresh_skipped()) return;
  show_names(f);
  show_message();
}

// The selection protocol: false when the operator must stay in the field.
bool look_up(const CodeLookup& l, int field) {
  const Copy& code = l.probe->prime.back();
  if (l.blank_allowed &&
      std::string_view(code.from, code.size).find_first_not_of(' ') == std::string_view::npos)
    return true;
  if (probe(*l.probe)) return true;
  std::int16_t saved = ACTIONCODE;
  ACTIONCODE = kSelect;
  l.enquiry();
  bool picked = ACTIONCODE == kNoAction;
  ACTIONCODE = saved;
  if (!picked) {
    screen::select(field);
    return false;
  }
  std::memmove(code.from, code.to, code.size);
  screen::display(field);
  return true;
}

void on_key_field(const FormDecl& f, const KeyField& k) {
  if (k.lookup != nullptr && !look_up(*k.lookup, k.field)) return;
  if (!k.completes_key) return;
  if (store::duplicate(*f.key)) {
    FORMMESSAGE = "CREATES DUPLICATE ENTRY";
    screen::select(k.field);
    screen::beep();
    return;
  }
  if (ACTIONCODE == kAdd || ACTIONCODE == kChange) apply(k.last_codes);
}

enum class Written { kReturn, kEditOn };

// The write in one transaction with what it rests on (store.h: the rule of
// the writes), so that operators working at once never leave a record
// without its parent: the parents the record names are read with
// get_parent (none can be deleted before this commits), and a record to
// delete is locked and its delete check run again (no child of it can be
// added meanwhile). 0 or the store's code, `text` its message; -1 when the
// check refused the delete (it showed why); `missing` the code field whose
// parent is no longer on file. A failed add or change leaves the buffer as
// edited, for a retry; a change refused because the record changed leaves
// it to be read again.
int write_with_parents(const FormDecl& f, int& missing, std::string& text) {
  const DataFile* buffers = nullptr;
  for (const DataFile& d : kDataFiles)
    if (d.file == f.file) buffers = &d;
  const store::FileDecl& decl = f.file->decl();
  const std::int32_t recno = store::pointer(*f.file);
  const std::string edited(static_cast<const char*>(buffers->record), decl.record_size);
  const std::string edited_memo(buffers->memo_text ? buffers->memo_text : "",
                                buffers->memo_text ? decl.memo_size : 0);
  if (int code = store::begin({f.file})) {
    text = store::error();
    return code;
  }
  int code = 0;
  if (ACTIONCODE == kDelete) {
    code = store::lock(*f.file);
    if (code == 0 && f.check != nullptr) {
      DELETEBLOCKED = "N";
      f.check();
      if (DELETEBLOCKED == "Y") code = -1;
    }
    if (code == 0) code = store::del(*f.file);
  } else {
    for (const KeyField& k : f.key_fields) {
      if (code != 0 || k.lookup == nullptr) continue;
      const Probe& p = *k.lookup->probe;
      const Copy& c = p.prime.back();
      if (k.lookup->blank_allowed &&
          std::string_view(c.from, c.size).find_first_not_of(' ') == std::string_view::npos)
        continue;
      apply(p.prime);
      code = store::get_parent(*p.file, *p.key);
      if (code == store::kNotFound && k.lookup->unmatched_pick) code = 0;
      if (code == store::kNotFound) missing = k.field;
    }
    if (code == 0) code = ACTIONCODE == kAdd ? store::add(*f.file) : store::put(*f.file);
  }
  text = store::error();
  if (code == 0) {
    code = store::commit();
    text = store::error();
  } else {
    store::rollback();
  }
  // The batch's end left no record current: the one being changed or
  // deleted is made current again for the retry.
  if (code > 0 && code != store::kChanged && ACTIONCODE != kAdd && recno != 0) {
    store::get(*f.file, recno);
    std::memcpy(buffers->record, edited.data(), edited.size());
    if (buffers->memo_text) std::memcpy(buffers->memo_text, edited_memo.data(), edited_memo.size());
  }
  return code;
}

// After a change refused because another operator changed the record: the
// record as it now is, its version the one the next write is checked
// against, every field and name shown from it; what was typed is dropped.
void show_as_it_now_is(const FormDecl& f, std::int32_t recno) {
  store::get(*f.file, recno);
  apply(f.primes);
  if (f.defaults != nullptr) f.defaults();
  screen::display();
  show_names(f);
}

// The last marker. A duplicate key sends the operator back to the first data
// field; a parent no longer on file, to its code field. Another operator's
// hold or change is a notice; any other failure is shown on the stop
// message (Esc there ends the program). Either is then left on the message
// line with nothing reported as done: add and change go back to the first
// data field, a delete to its pause.
Written write(const FormDecl& f) {
  const std::int32_t recno = store::pointer(*f.file);
  if (ACTIONCODE != kAdd && ACTIONCODE != kChange && ACTIONCODE != kDelete)
    return Written::kReturn;  // no request to carry out
  int missing = -1;
  std::string text;
  const int code = write_with_parents(f, missing, text);
  if (code < 0) return Written::kReturn;  // the delete check refused
  if (missing >= 0) {
    store::set_error(code);
    FORMMESSAGE = store::error();
    screen::select(missing);
    return Written::kEditOn;
  }
  if (code == store::kOk) {
    ACTIONCODE = kNoAction;
    return Written::kReturn;
  }
  if (code == store::kInUse || code == store::kChanged)
    screen::notice(text);
  else if (code != store::kDuplicate)
    screen::stop(text);
  if (code == store::kChanged) show_as_it_now_is(f, recno);
  store::set_error(code);
  FORMMESSAGE = store::error();
  screen::select(code != store::kDuplicate && ACTIONCODE == kDelete ? pause_field(f) : 2);
  if (code != store::kDuplicate) {
    // A delete's pause follows the last marker, which would count as a
    // forward completion and skip the next refresh.
    FORMMESSAGE = screen::center(FORMMESSAGE.view(), 30);
    show_message();
  }
  return Written::kEditOn;
}

void set_message_by_action() {
  switch (ACTIONCODE) {
    case kAdd:
      FORMMESSAGE = "Record will be Added";
      break;
    case kChange:
      FORMMESSAGE = "Record will be Changed";
      break;
    case kDelete:
      FORMMESSAGE = "Press Enter to Delete";
      break;
    default:
      break;
  }
}

// Opening: defaults, look-up buffers, the delete check. False when the
// check refused the delete: the form closes at once.
bool open_form(const FormDecl& f) {
  // A role that may only read the register is refused before anything is
  // entered: no edit is begun that could not be written.
  if ((ACTIONCODE == kAdd || ACTIONCODE == kChange || ACTIONCODE == kDelete) &&
      store::writable(*f.file) != store::kOk) {
    screen::stop(store::error());
    return false;
  }
  // One operator at a time changes or deletes a record: held by another,
  // it is not opened, and the operator stays where they were.
  if ((ACTIONCODE == kChange || ACTIONCODE == kDelete) && store::hold(*f.file) != store::kOk) {
    if (store::errorcode() == store::kInUse)
      screen::notice(store::error());
    else
      screen::stop(store::error());
    return false;
  }
  if (ACTIONCODE == kAdd) apply(f.add_defaults);
  apply(f.primes);
  if (f.defaults != nullptr) f.defaults();
  if (f.check != nullptr) {
    DELETEBLOCKED = "N";
    if (ACTIONCODE == kDelete) f.check();
    if (DELETEBLOCKED == "Y") return false;
  }
  screen::display();
  return true;
}

void before_turn(const FormDecl& f) {
  FORMMESSAGE = screen::center(FORMMESSAGE.view(), 30);
  refresh(f);
}

screen::Next on_field(const FormDecl& f, int done, int key) {
  const int last = last_marker(f);
  const int pause = pause_field(f);
  if (done == 1) {
    if (key == keys::kEsc) return screen::Next::kLeave;
    if (ACTIONCODE == kDelete) screen::select(pause);
  } else if (done == last) {
    if (write(f) == Written::kReturn) return screen::Next::kLeave;
  } else if (done == pause) {
    if (key == keys::kEnter || key == keys::kNone)
      screen::select(last);
    else {
      screen::beep();
      screen::select(pause);
    }
  } else {
    for (const KeyField& k : f.key_fields)
      if (k.field == done) on_key_field(f, k);
  }
  return screen::Next::kStay;
}

}  // namespace

std::vector<screen::FieldDecl> form_fields(Cell first, std::vector<screen::FieldDecl> data,
                                           Cell last) {
  using screen::Kind;
  std::vector<screen::FieldDecl> fields;
  fields.reserve(data.size() + 3);
  fields.push_back({.kind = Kind::kPass, .row = first.row, .col = first.col});
  for (auto& d : data) fields.push_back(std::move(d));
  fields.push_back({.kind = Kind::kPass, .row = last.row, .col = last.col});
  fields.push_back({.kind = Kind::kPause, .row = last.row, .col = last.col, .prompt = ""});
  return fields;
}

void run(const FormDecl& f) {
  // The fields show nothing until the delete check has passed: a refused
  // delete leaves only the window's texts behind its warning.
  screen::run_turns({.window = f.screen,
                     .fields = screen::Fields::kEmpty,
                     .open = [&f] { return open_form(f); },
                     .before = [&f] { before_turn(f); },
                     .accepted = set_message_by_action,
                     .dispatch = [&f](int done, int key) { return on_field(f, done, key); }});
  store::release(*f.file);
}

}  // namespace forms
