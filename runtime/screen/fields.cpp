// The input field kinds: how each is drawn, copied into its variable and
// edited. accept() (accept.cpp) moves between them.
#include <algorithm>
#include <cctype>

#include "runtime/screen/date_entry.h"
#include "runtime/screen/internal.h"
#include "runtime/screen/line_edit.h"

namespace screen::detail {
namespace {

// Fields are numbered from 1, and w.st runs parallel to w.d.fields, so both lookups subtract 1.
// Neither checks the range.
const FieldDecl& decl(const Win& w, int n) { return w.d.fields[static_cast<std::size_t>(n - 1)]; }
FieldState& state(Win& w, int n) { return w.st[static_cast<std::size_t>(n - 1)]; }

int upper(int key) { return key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key; }
bool blank_text(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

// Keeps the cursor as the procedure set it while a field shows its own.
struct CursorKeeper {
  int row, col;
  CursorKeeper() : row(screen::frame().cursor_row), col(screen::frame().cursor_col) {}
  ~CursorKeeper() { cursor(row, col); }
};

// 0 means the entry has no width: run_entry() then refuses each printable key with a beep.
int entry_width(const FieldDecl& f) {
  if (f.width > 0) return f.width;
  return f.picture == Picture::kDate || f.var.kind == Var::kDate ? 8 : 0;
}
bool is_date(const FieldDecl& f) { return f.picture == Picture::kDate || f.var.kind == Var::kDate; }

// The day an entry's text stands for: the day display() showed while the
// text is unchanged (so no window reading can move a stored date).
std::int32_t day_of(const FieldState& st, std::string_view text) {
  if (text == st.shown) return st.shown_day;
  return parse_date(text, date_window_end());
}

// Keeps the length: "  ab " becomes "ab   ", and a blank text stays blank.
std::string left_justified(std::string_view s) {
  std::size_t b = s.find_first_not_of(' ');
  std::string out = b == std::string_view::npos ? std::string{} : std::string(s.substr(b));
  out.resize(s.size(), ' ');
  return out;
}

// ---------------------------------------------------------------------------
// Entry

void draw_entry(Win& w, int n, std::uint8_t hue) {
  put_text(field_row(w, n), field_col(w, n), state(w, n).text, hue);
}

// A date variable receives a day number, 0 when the text cannot be read. Other kinds go through
// store_text(), which leaves a variable that is not text alone.
void store_entry(Win& w, int n) {
  const FieldDecl& f = decl(w, n);
  FieldState& st = state(w, n);
  if (f.var.kind == Var::kDate && f.var.date != nullptr)
    *f.var.date = day_of(st, st.text);
  else
    store_text(f.var, st.text);
}

// A typed key into an entry; false (a beep, nothing changed) when the entry
// cannot take it.
bool type_into(LineEdit& line, const FieldDecl& f, int width, bool& touched, int k) {
  const bool date = is_date(f);
  int ch = (f.options & kUpper) != 0 ? upper(k) : k;
  if (date && !(std::isdigit(ch) || ch == '/' || ch == '-' || ch == '.' || ch == ' ')) return false;
  if (width == 0) return false;
  // A date is typed over whole: its first key clears the old one.
  if (date && !touched && line.pos() == 0)
    line.set_text(std::string(static_cast<std::size_t>(width), ' '));
  // A date never takes more characters than its picture holds: one that
  // would push a character off the end is refused, not dropped unseen.
  if (line.insert() && date && line.text().back() != ' ') return false;
  touched = true;
  line.type(static_cast<char>(ch));
  return true;
}

End run_entry(Win& w, int n) {
  const FieldDecl& f = decl(w, n);
  FieldState& st = state(w, n);
  const int width = entry_width(f);
  const bool date = is_date(f);
  LineEdit line(st.text, width, (f.options & kInsert) != 0);
  bool touched = false;
  const int r = field_row(w, n), c = field_col(w, n);
  CursorKeeper keep;

  auto finish = [&](End end) {
    st.text = line.text();
    draw_entry(w, n, f.hue);
    return end;
  };
  auto refused = [&]() {
    if ((f.options & kRequired) == 0) return false;
    return date ? day_of(st, line.text()) == 0 : blank_text(line.text());
  };
  // Completing: left-justify, refuse a required blank, store, show.
  // A refused key beeps and leaves the field as it was, down to whether the
  // next key typed into a date replaces it whole.
  auto complete = [&](bool was_touched) {
    if ((f.options & kLeft) != 0 && !date) line.set_text(left_justified(line.text()));
    if (refused()) {
      sound_beep();
      touched = was_touched;
      w.completing = false;
      return false;
    }
    st.text = line.text();
    st.held = false;
    store_entry(w, n);
    draw_field(w, n, true);
    return true;
  };

  if (w.completing && complete(false)) return End::kDone;
  for (;;) {
    put_text(r, c, line.text(), swapped(f.hue));
    cursor(r, c + std::min(line.pos(), width - 1));
    int k = field_key(w, n);
    if (is_alerted(w, k)) return finish(End::kAlert);
    if (printable(k)) {
      if (!type_into(line, f, width, touched, k)) sound_beep();
      continue;
    }
    const bool was_touched = touched;
    touched = true;
    switch (k) {
      case keys::kEnter:
      case keys::kTab:
      case keys::kDown:
        if (complete(was_touched)) return End::kDone;
        break;
      case keys::kUp:
      case keys::kShiftTab:
        line.revert();
        return finish(End::kBack);
      case keys::kEsc:
        // Put back as on entry: text, cursor and mode, and the next key
        // typed into a date replaces it whole again.
        if (line.revert()) {
          touched = false;
          break;
        }
        return finish(End::kBack);
      default:
        if (!line.key(k)) {
          touched = was_touched;
          sound_beep();
        }
    }
  }
}

// ---------------------------------------------------------------------------
// Menu and option: a highlight over choice texts

int choice_of_value(const FieldDecl& f) {
  // The result counts from 0. It is also 0 when no choice matches or there is no text variable, so
  // the highlight then starts on the first choice.
  if (f.var.kind != Var::kText || f.var.text == nullptr) return 0;
  std::string_view value(f.var.text, f.var.size);
  // A choice is compared as the variable would hold it: a text longer than
  // the variable is stored cut to its size.
  for (std::size_t i = 0; i < f.choices.size(); ++i) {
    std::string_view text = f.choices[i].text;
    // The first match wins, so choices that are equal once cut to the variable's size all lead
    // back to the earliest of them.
    if (compare_padded(value, text.substr(0, value.size())) == 0) return static_cast<int>(i);
  }
  return 0;
}

// Shows or hides the highlight on choice k (the hues swapped, the cells
// marked as the selection); the cursor's place follows it.
void swap_choice(const Win& w, const FieldDecl& f, int k) {
  if (k < 0 || k >= static_cast<int>(f.choices.size())) return;
  const ChoiceDecl& ch = f.choices[static_cast<std::size_t>(k)];
  int r = w.d.row + ch.row - 1, c = w.d.col + ch.col - 1;
  // The first cell tells whether the highlight is on, so the same call shows and hides it. Callers
  // must pair their calls for the same k, or a highlight is left behind.
  bool on = !selected_at(r, c);
  for (std::size_t i = 0; ch.text[i] != '\0'; ++i) {
    int cc = c + static_cast<int>(i);
    set_hue(r, cc, swapped(hue_at(r, cc)), on);
  }
  if (on) focus(r, c);
}

void store_choice(Win& w, int n) {
  const FieldDecl& f = decl(w, n);
  const FieldState& st = state(w, n);
  // With no choices the highlight is 0 and this test fails, so nothing is read or stored.
  if (st.highlight < static_cast<int>(f.choices.size()))
    store_text(f.var, f.choices[static_cast<std::size_t>(st.highlight)].text);
}

End run_choices(Win& w, int n) {
  const FieldDecl& f = decl(w, n);
  FieldState& st = state(w, n);
  const int count = static_cast<int>(f.choices.size());
  // After an alerted key the highlight stays where the operator left it; otherwise it starts from
  // the variable's value.
  if (!st.held) st.highlight = choice_of_value(f);
  if (count == 0) return End::kPassThrough;
  auto complete = [&]() {
    store_choice(w, n);
    st.held = false;
    // w.choice counts from 1: highlight 2 is reported as 3. It must be set before draw_field(),
    // which works the highlight out again from the variable and may land on an earlier choice with
    // the same stored text.
    w.choice = st.highlight + 1;
    draw_field(w, n, true);
    return End::kDone;
  };
  if (w.completing) return complete();
  swap_choice(w, f, st.highlight);
  auto move_to = [&](int k) {
    // The old choice is hidden before the index changes, since afterwards its number is lost.
    swap_choice(w, f, st.highlight);
    // Wraps at both ends: with 4 choices, -1 gives 3 and 4 gives 0. The added count is needed
    // because % keeps the sign of a negative k.
    st.highlight = (k % count + count) % count;
    swap_choice(w, f, st.highlight);
  };
  for (;;) {
    int k = field_key(w, n);
    if (is_alerted(w, k)) {
      swap_choice(w, f, st.highlight);
      // Marks the highlight as not yet stored: the next run resumes from it, and store_field()
      // writes it to the variable.
      st.held = true;
      return End::kAlert;
    }
    switch (k) {
      case keys::kEnter:
        swap_choice(w, f, st.highlight);
        return complete();
      case keys::kEsc:
        swap_choice(w, f, st.highlight);
        // Forgets the position, so the next run starts from the variable again.
        st.held = false;
        return End::kBack;
      case keys::kUp:
      case keys::kLeft:
      case keys::kShiftTab:
        move_to(st.highlight - 1);
        break;
      case keys::kDown:
      case keys::kRight:
      case keys::kTab:
        move_to(st.highlight + 1);
        break;
      case keys::kHome:
        move_to(0);
        break;
      case keys::kEnd:
        move_to(count - 1);
        break;
      default: {
        bool found = false;
        if (printable(k)) {
          // Starts after the highlight and ends on it: with 3 choices and highlight 1 the order is
          // 2, 0, 1. Pressing the same letter again thus steps through the choices that share it.
          for (int i = 1; i <= count && !found; ++i) {
            int j = (st.highlight + i) % count;
            const char* t = f.choices[static_cast<std::size_t>(j)].text;
            // The cast keeps a character above 127 positive, so that it can equal its key code.
            if (upper(static_cast<unsigned char>(t[0])) == upper(k)) {
              move_to(j);
              found = true;
            }
          }
        }
        if (!found) sound_beep();
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Pause

End run_pause(Win& w, int n) {
  // A completing pass waits for no key. Otherwise one key settles the pause, and field_key()
  // leaves it in w.key.
  if (w.completing) return End::kDone;
  for (;;) {
    int k = field_key(w, n);
    if (is_alerted(w, k)) return End::kAlert;
    if (k == keys::kEsc || k == keys::kUp) return End::kBack;
    return End::kDone;
  }
}

// ---------------------------------------------------------------------------
// Point: a bar over list rows that rests only on filled rows

struct Bar {
  Win& w;
  // Held by reference, so the declaration must outlive the bar. Its index must not be null,
  // because show() writes through it.
  const FieldDecl& f;
  int top, left;
  std::vector<std::uint8_t> saved;  // hues under the bar
  int at = 0;                       // row the bar is drawn on, 0: none

  bool filled(int k) const {
    // One character other than a space makes the row filled. With width 0 no row ever is, and
    // run_point() skips the field.
    for (int c = 0; c < f.width; ++c)
      if (char_at(top + k - 1, left + c) != ' ') return true;
    return false;
  }
  int next_filled(int from, int step) const {
    // Gives 0 when no filled row lies that way, also when from is already outside 1 to f.rows.
    // Callers can therefore pass cur + 1 or cur - 1 unchecked.
    for (int k = from; k >= 1 && k <= f.rows; k += step)
      if (filled(k)) return k;
    return 0;
  }
  void hide() {
    if (at == 0) return;
    for (int c = 0; c < f.width; ++c)
      set_hue(top + at - 1, left + c, saved[static_cast<std::size_t>(c)]);
    at = 0;
  }
  void show(int k) {
    // The old row gets its hues back first, because the lines below overwrite the only saved copy.
    hide();
    saved.assign(static_cast<std::size_t>(f.width), 0);
    for (int c = 0; c < f.width; ++c) {
      saved[static_cast<std::size_t>(c)] = hue_at(top + k - 1, left + c);
      set_hue(top + k - 1, left + c, f.hue, true);
    }
    at = k;
    *f.index = k;
    focus(top + k - 1, left);
  }
};

End run_point(Win& w, int n) {
  const FieldDecl& f = decl(w, n);
  // Being static, this one row number is shared by the point fields that have no index variable,
  // and it lasts between calls.
  static int fallback_index = 1;
  int* index = f.index != nullptr ? f.index : &fallback_index;
  // The copy exists to carry an index that is never null; the bar refers to it, so it stays in
  // scope for the whole run.
  FieldDecl g = f;
  g.index = index;
  Bar bar{w, g, w.d.row + f.row - 1, w.d.col + f.col - 1, {}, 0};
  int first = bar.next_filled(1, 1);
  // Must come before the clamp, which needs an upper bound of at least 1.
  if (first == 0 || f.rows <= 0) return End::kSkip;
  // A stale index is brought into range: 9 with 5 rows becomes 5, and if row 5 is blank the bar
  // starts on the first filled row.
  int idx = std::clamp(*index, 1, f.rows);
  if (!bar.filled(idx)) idx = first;
  *index = idx;
  // A completing pass still corrects the index above, but draws no bar and reads no key.
  if (w.completing) return End::kDone;
  bar.show(idx);
  auto end_with = [&](End end, int k) {
    bar.hide();
    *index = k;
    return end;
  };
  for (;;) {
    int cur = *index;
    int k = field_key(w, n);
    if (is_alerted(w, k)) return end_with(End::kAlert, cur);
    switch (k) {
      case keys::kDown:
      case keys::kRight:
      case keys::kTab: {
        // Blank rows in between are stepped over. When no filled row follows, Right stays put,
        // while Down and Tab end the field with the index one further, held at the last row.
        int to = bar.next_filled(cur + 1, 1);
        if (to != 0) {
          bar.show(to);
        } else if (k != keys::kRight) {
          // Past the last row: the table brings the next record in (or,
          // on a short page, the bar starts again from the first row).
          return end_with(End::kDone, std::min(cur + 1, f.rows));
        }
        break;
      }
      case keys::kUp:
      case keys::kLeft: {
        // On the first filled row Left stays put and Up ends the field as done with the index
        // unchanged; Shift-Tab, below, goes back instead.
        int to = bar.next_filled(cur - 1, -1);
        if (to != 0)
          bar.show(to);
        else if (k == keys::kUp)
          return end_with(End::kDone, cur);
        break;
      }
      case keys::kShiftTab: {
        int to = bar.next_filled(cur - 1, -1);
        if (to != 0)
          bar.show(to);
        else
          return end_with(End::kBack, cur);
        break;
      }
      case keys::kHome:
        bar.show(first);
        break;
      case keys::kEnd:
        // Searches upward from the bottom, so blank rows at the foot of a short page are passed
        // over.
        bar.show(bar.next_filled(f.rows, -1));
        break;
      case keys::kEsc:
        return end_with(End::kBack, cur);
      case keys::kEnter:
      case keys::kBackspace:
      case keys::kPgUp:
      case keys::kPgDn:
      case keys::kIns:
      case keys::kDel:
      case keys::kCtrlPgUp:
      case keys::kCtrlPgDn:
        // These keys do nothing here: the field ends on the current row, and w.key tells the
        // caller which one was pressed.
        return end_with(End::kDone, cur);
      default:
        if (printable(k)) return end_with(End::kDone, cur);
        sound_beep();
    }
  }
}

}  // namespace

bool is_alerted(const Win& w, int key) {
  return std::find(w.alerted.begin(), w.alerted.end(), key) != w.alerted.end();
}

int field_key(Win& w, int n) {
  const FieldDecl& f = w.d.fields[static_cast<std::size_t>(n - 1)];
  // The field's own topic wins over the window's. An empty one also wins, and F1 is then returned
  // like any other key, as it is when there is no topic.
  const char* topic = f.help != nullptr ? f.help : w.d.help;
  for (;;) {
    int k = raw_key();
    if ((k == keys::kF1 || k == keys::kShiftF1) && topic != nullptr && *topic != '\0') {
      show_help(topic);
      continue;
    }
    // Records each key handed to a field, so whoever ran the field can see what ended it. Help
    // keys answered above are not recorded.
    w.key = k;
    return k;
  }
}

void store_text(const Var& v, std::string_view text) {
  if (v.kind != Var::kText || v.text == nullptr) return;
  // Fills the variable exactly, with no terminating zero: in size 5 "ab" is stored as "ab   ", and
  // a longer text is cut.
  for (std::size_t i = 0; i < v.size; ++i) v.text[i] = i < text.size() ? text[i] : ' ';
}

// ---------------------------------------------------------------------------
// Text box (textbox.cpp)
End run_text_box(Win& w, int n);
void draw_text_box(Win& w, int n, std::uint8_t hue);

// With from_var the field's state is loaded again from the variable, dropping unsaved edits and a
// held highlight; without it the state is drawn as it stands.
void draw_field(Win& w, int n, bool from_var) {
  const FieldDecl& f = decl(w, n);
  FieldState& st = state(w, n);
  switch (f.kind) {
    case Kind::kEntry:
      if (from_var) {
        st.text = var_text(f.var, entry_width(f));
        // The text and its day are saved as a pair, because day_of() returns shown_day for as long
        // as the text equals shown.
        st.shown = st.text;
        st.shown_day = f.var.kind == Var::kDate && f.var.date != nullptr
                           ? static_cast<std::int32_t>(*f.var.date)
                           : 0;
        st.held = false;
      }
      draw_entry(w, n, f.hue);
      break;
    case Kind::kPause:
      if (f.prompt != nullptr) put_text(field_row(w, n), field_col(w, n), f.prompt, f.hue);
      break;
    case Kind::kMenu:
    case Kind::kOption:
      if (from_var) {
        st.highlight = choice_of_value(f);
        st.held = false;
      }
      // Draws the choices without a highlight; run_choices() adds it while the field is active.
      for (const ChoiceDecl& ch : f.choices)
        put_text(w.d.row + ch.row - 1, w.d.col + ch.col - 1, ch.text, -1);
      // An option field also shows the variable's value at its own place, apart from the choices.
      if (f.kind == Kind::kOption && f.width > 0)
        put_text(field_row(w, n), field_col(w, n), var_text(f.var, f.width), f.hue);
      break;
    case Kind::kTextBox:
      if (from_var) {
        st.text = var_text(f.var, f.var.size);
        st.top = 0;
        st.held = false;
      }
      draw_text_box(w, n, f.hue);
      break;
    case Kind::kPass:
    case Kind::kPoint:
      break;
  }
}

void store_field(Win& w, int n) {
  const FieldDecl& f = decl(w, n);
  switch (f.kind) {
    case Kind::kEntry:
      // Stores the text as it stands, without the required check or the redraw that complete()
      // does.
      store_entry(w, n);
      break;
    case Kind::kMenu:
    case Kind::kOption:
      // The screen shows the variable's choice unless an alerted key left
      // the highlight elsewhere.
      if (state(w, n).held) store_choice(w, n);
      break;
    case Kind::kTextBox:
      store_text(f.var, state(w, n).text);
      break;
    // The other kinds hold nothing back: a point field writes its index while the bar moves.
    default:
      break;
  }
}

End run_field(Win& w, int n) {
  switch (decl(w, n).kind) {
    case Kind::kEntry:
      return run_entry(w, n);
    case Kind::kPass:
      return End::kPassThrough;
    case Kind::kPause:
      return run_pause(w, n);
    case Kind::kMenu:
    case Kind::kOption:
      return run_choices(w, n);
    case Kind::kTextBox:
      return run_text_box(w, n);
    case Kind::kPoint:
      return run_point(w, n);
  }
  // Each kind above returns by itself; this gives a result for a value outside them.
  return End::kPassThrough;
}

}  // namespace screen::detail
