// The accept loop: moving between the fields of the window opened last.
//
// Invariants of the accept loop (per window):
//  1. `current` is the field the next accept() runs; it is always 1..count
//     once accept has run.
//  2. A field's variable changes only when the field completes forwards or
//     update() copies it; an alerted key leaves the edit on the screen and
//     in the field state (`held`), so the next accept resumes it and
//     update() can take it.
//  3. Going back never stops on a field not yet entered on this window; it
//     lands on the nearest earlier entered one, else on field 1. A
//     pass-through field returns at once whichever way it is reached, with
//     keycode() as the key that brought accept there.
//  4. The completion pass (`completing`) runs fields as if Enter were
//     pressed, keycode() 0; it ends on select(n), on a refusal (the field
//     then takes keys from the operator), on an alerted key and after the
//     last field.
#include <algorithm>

#include "runtime/screen/internal.h"

namespace screen {
namespace detail {
namespace {
bool valid(const Win& w, int n) { return n >= 1 && n <= count(w); }

// Where going back from field n lands.
int back_target(const Win& w, int n) {
  const FieldDecl& f = w.d.fields[static_cast<std::size_t>(n - 1)];
  if (f.kind == Kind::kPoint && valid(w, f.esc_target)) return f.esc_target;
  for (int k = n - 1; k >= 1; --k)
    if (w.st[static_cast<std::size_t>(k - 1)].entered) return k;
  return 1;
}

int after(const Win& w, int n) { return n < count(w) ? n + 1 : n; }

}  // namespace

int field_row(const Win& w, int n) {
  const FieldDecl& f = w.d.fields[static_cast<std::size_t>(n - 1)];
  int r = w.d.row + f.row - 1;
  if (f.kind == Kind::kPoint && f.index != nullptr && *f.index >= 1) r += *f.index - 1;
  return r;
}

int field_col(const Win& w, int n) {
  return w.d.col + w.d.fields[static_cast<std::size_t>(n - 1)].col - 1;
}

}  // namespace detail

using detail::top;
using detail::Win;

int accept_turn() {
  alert();
  alert(keys::kCtrlEsc);
  alert(keys::kCtrlEnter);
  return accept();
}

void take_screen() {
  update();
  select(field());
  select();
}

int accept() {
  if (!detail::has_window()) return 0;
  Win& w = top();
  int n_fields = detail::count(w);
  if (n_fields == 0) return 0;
  bool backwards = false;
  for (;;) {
    int n = std::clamp(w.current, 1, n_fields);
    w.current = n;
    w.st[static_cast<std::size_t>(n - 1)].entered = true;
    if (w.completing) w.key = keys::kNone;
    detail::End end = detail::run_field(w, n);
    switch (end) {
      case detail::End::kDone:
      case detail::End::kPassThrough:
        w.field = n;
        w.current = detail::after(w, n);
        if (n == n_fields) w.completing = false;
        return n;
      case detail::End::kAlert:
        w.field = n;
        w.current = n;
        w.completing = false;
        return n;
      case detail::End::kBack:
        w.completing = false;
        w.current = detail::back_target(w, n);
        backwards = true;
        break;
      case detail::End::kSkip:
        // A point field with nothing to point at: passed in the direction
        // of travel; the last field passed forwards counts as completed.
        w.st[static_cast<std::size_t>(n - 1)].entered = false;
        if (backwards && n > 1) {
          w.current = detail::back_target(w, n);
        } else if (n < n_fields) {
          w.current = n + 1;
          backwards = false;
        } else {
          w.field = n;
          w.completing = false;
          return n;
        }
        break;
    }
  }
}

int field() { return top().field; }
int keycode() { return top().key; }

void select(int n) {
  Win& w = top();
  w.current = n;
  w.completing = false;
}

void select() {
  Win& w = top();
  w.completing = true;
  w.key = keys::kNone;
}

int selected() { return top().current; }
int choice() { return top().choice; }

void alert(int key) {
  Win& w = top();
  if (std::find(w.alerted.begin(), w.alerted.end(), key) == w.alerted.end())
    w.alerted.push_back(key);
}
void alert() { top().alerted.clear(); }

void display() {
  if (!detail::has_window()) return;
  Win& w = top();
  for (const DisplayDecl& dd : w.d.displays) detail::draw_display(w, dd);
  for (int n = 1; n <= detail::count(w); ++n) detail::draw_field(w, n, true);
}

void display(int n) {
  Win& w = top();
  if (detail::has_window() && detail::valid(w, n)) detail::draw_field(w, n, true);
}

void update() {
  if (!detail::has_window()) return;
  Win& w = top();
  for (int n = 1; n <= detail::count(w); ++n) detail::store_field(w, n);
}

void update(int n) {
  Win& w = top();
  if (detail::has_window() && detail::valid(w, n)) detail::store_field(w, n);
}

void display_var(const void* variable) {
  if (!detail::has_window() || variable == nullptr) return;
  Win& w = top();
  for (const DisplayDecl& dd : w.d.displays) {
    const void* p = dd.var.kind == Var::kDate ? static_cast<const void*>(dd.var.date)
                                              : static_cast<const void*>(dd.var.text);
    if (p == variable) detail::draw_display(w, dd);
  }
}

int row(int n) {
  const Win& w = top();
  return detail::has_window() && detail::valid(w, n) ? detail::field_row(w, n) : 0;
}

int col(int n) {
  const Win& w = top();
  return detail::has_window() && detail::valid(w, n) ? detail::field_col(w, n) : 0;
}

int rows(int n) {
  const Win& w = top();
  if (!detail::has_window() || !detail::valid(w, n)) return 0;
  const FieldDecl& f = w.d.fields[static_cast<std::size_t>(n - 1)];
  return f.kind == Kind::kTextBox ? f.rows : 1;
}

}  // namespace screen
