// The update-form engine.
//
// States of one call: opening (window, defaults, delete check; a refused
// delete ends here), editing (the loop below), finished. Invariants:
//  - ACTIONCODE is 0 on return only when add, put or del succeeded; a lookup
//    may change it while it runs, but every handler puts the form's own value
//    back before the next accept.
//  - Nothing is written except at the last marker, and a failed write leaves
//    the record as edited on the screen and in the buffer, so the operator can
//    retry or abandon.
//  - For a delete no data field is ever entered: the first marker selects the
//    pause, so Esc there falls back onto the first marker and abandons.
#include "forms/form.h"

#include <cstring>
#include <string>
#include <string_view>

#include "data/globals.h"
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

void show_message() { screen::display_var(FORMMESSAGE.c); }

// While a forward completion pass runs, nothing is redrawn: each field's
// handler comes back here with key 0 and a later field selected.
bool refresh_skipped() {
  int done = screen::field();
  return done > 1 && screen::keycode() == keys::kNone && screen::selected() > done;
}

void refresh(const FormDecl& f) {
  if (refresh_skipped()) return;
  for (const NameDisplay& n : f.names) {
    screen::update();
    if (!probe(*n.probe)) store::clear(*n.probe->file);
    screen::display_var(n.shown);
  }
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

// The last marker. A duplicate key sends the operator back to the first data
// field. Any other failure is shown on the stop message (Esc there ends the
// program) and then left on the message line with nothing reported as done:
// add and change go back to the first data field, a delete to its pause.
Written write(const FormDecl& f) {
  int code;
  switch (ACTIONCODE) {
    case kAdd:
      code = store::add(*f.file);
      break;
    case kChange:
      code = store::put(*f.file);
      break;
    case kDelete:
      code = store::del(*f.file);
      break;
    default:
      return Written::kReturn;  // no request to carry out
  }
  if (code == store::kOk) {
    ACTIONCODE = kNoAction;
    return Written::kReturn;
  }
  std::string text = store::error();
  if (code != store::kDuplicate) screen::stop(text);
  FORMMESSAGE = text;
  screen::select(code != store::kDuplicate && ACTIONCODE == kDelete ? f.pause : 2);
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

}  // namespace

void run(const FormDecl& f) {
  screen::Window window(*f.screen);
  screen::setcursor();
  if (ACTIONCODE == kAdd) apply(f.add_defaults);
  apply(f.primes);
  if (f.defaults != nullptr) f.defaults();
  if (f.check != nullptr) {
    DELETEBLOCKED = "N";
    if (ACTIONCODE == kDelete) f.check();
    if (DELETEBLOCKED == "Y") return;
  }
  screen::display();
  for (;;) {
    FORMMESSAGE = screen::center(FORMMESSAGE.view(), 30);
    refresh(f);
    int done = screen::accept_turn();
    int key = screen::keycode();
    if (key == keys::kCtrlEsc) return;
    set_message_by_action();
    if (key == keys::kCtrlEnter) {
      screen::take_screen();
      continue;
    }
    if (done == 1) {
      if (key == keys::kEsc) return;
      if (ACTIONCODE == kDelete) screen::select(f.pause);
    } else if (done == f.last) {
      if (write(f) == Written::kReturn) return;
    } else if (done == f.pause) {
      if (key == keys::kEnter || key == keys::kNone)
        screen::select(f.last);
      else {
        screen::beep();
        screen::select(f.pause);
      }
    } else {
      for (const KeyField& k : f.key_fields)
        if (k.field == done) on_key_field(f, k);
    }
  }
}

}  // namespace forms
