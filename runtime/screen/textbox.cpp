// The text box: a text of `lines` x `width` characters (one run, line k is
// characters width*(k-1)+1 .. width*k) edited through `rows` visible rows.
//
// Typing inserts (Ins switches to overwrite); a line that grows past the
// width sends its last word to the front of the next line, and so on down;
// when the last line would overflow, the key is refused with a beep. The
// cursor may stand one place past a full line (shown at the start of the
// next), so that typing on continues the word and wraps it whole.
#include <algorithm>

#include "runtime/screen/internal.h"
#include "runtime/screen/line_edit.h"

namespace screen::detail {

namespace {
struct Box {
  int width, lines, rows;
  std::vector<std::string> line;  // each `width` characters
  int cl = 0, cc = 0;             // cursor line and column, from 0

  Box(const FieldDecl& f, std::string_view text)
      : width(std::max(f.width, 1)),
        lines(f.lines > 0 ? f.lines
                          : std::max(1, static_cast<int>(text.size()) / std::max(f.width, 1))),
        rows(std::max(f.rows, 1)) {
    for (int k = 0; k < lines; ++k) {
      std::size_t from = static_cast<std::size_t>(k * width);
      std::string s =
          from < text.size() ? std::string(text.substr(from, static_cast<std::size_t>(width))) : "";
      s.resize(static_cast<std::size_t>(width), ' ');
      line.push_back(s);
    }
  }
  std::string text() const {
    std::string s;
    for (const auto& l : line) s += l;
    return s;
  }
  int len(int k) const {
    std::size_t e = line[static_cast<std::size_t>(k)].find_last_not_of(' ');
    return e == std::string::npos ? 0 : static_cast<int>(e) + 1;
  }
  std::string trimmed(int k) const {
    return line[static_cast<std::size_t>(k)].substr(0, static_cast<std::size_t>(len(k)));
  }
  void set(int k, std::string s) {
    s.resize(static_cast<std::size_t>(width), ' ');
    line[static_cast<std::size_t>(k)] = s;
  }
  int last() const { return lines - 1; }

  // Puts `t` (which may be longer than the width) on line k, wrapping the
  // overflow down. False (nothing changed) when the last line overflows.
  bool place(int k, std::string t) {
    std::vector<std::string> before = line;
    int scl = cl, scc = cc;
    while (static_cast<int>(t.size()) > width) {
      std::size_t b = t.rfind(' ', static_cast<std::size_t>(width));
      std::size_t head_len, cut;
      if (b != std::string::npos && b > 0) {
        head_len = b;
        cut = b + 1;
      } else {
        head_len = static_cast<std::size_t>(width);
        cut = head_len;
      }
      std::string tail = t.substr(cut);
      set(k, t.substr(0, head_len));
      while (!tail.empty() && tail.back() == ' ') tail.pop_back();
      bool cursor_in_tail = cl == k && cc > static_cast<int>(head_len);
      if (tail.empty()) {
        // Only blanks ran over: the cursor rests just past the line.
        if (cursor_in_tail) cc = std::min(cc, width);
        return true;
      }
      if (cursor_in_tail) {
        cl = k + 1;
        cc -= static_cast<int>(cut);
      }
      if (k == last()) {
        line = before;
        cl = scl;
        cc = scc;
        return false;
      }
      ++k;
      std::string next = trimmed(k);
      t = next.empty() ? tail : tail + " " + next;
    }
    set(k, t);
    return true;
  }

  bool type(char ch, bool insert) {
    std::string t = trimmed(cl);
    if (static_cast<int>(t.size()) < cc) t.resize(static_cast<std::size_t>(cc), ' ');
    put_char(t, cc, ch, insert);
    int scl = cl, scc = cc;
    ++cc;
    if (!place(cl, t)) {
      cl = scl;
      cc = scc;
      return false;
    }
    if (cc > width) cc = width;
    return true;
  }

  void backspace() {
    if (!erase_before(line[static_cast<std::size_t>(cl)], cc) && cl > 0) {
      int p = len(cl - 1);
      join(cl - 1);
      cl -= 1;
      cc = p;
    }
  }

  void del() {
    if (cc < len(cl)) {
      erase_at(line[static_cast<std::size_t>(cl)], cc);
    } else if (cl < last()) {
      std::string t = trimmed(cl);
      t.resize(static_cast<std::size_t>(std::min(cc, width)), ' ');
      if (static_cast<int>(t.size() + trimmed(cl + 1).size()) <= width) {
        set(cl, t);
        join(cl);
      }
    }
  }

  // Line k+1 joins the end of line k when it fits; the lines below move up.
  void join(int k) {
    std::string a = trimmed(k), b = trimmed(k + 1);
    if (static_cast<int>(a.size() + b.size()) > width) return;
    set(k, a + b);
    line.erase(line.begin() + k + 1);
    line.push_back(std::string(static_cast<std::size_t>(width), ' '));
  }

  // The cursor keys within the box, Backspace and Del; `top` is the first
  // line shown. False, nothing changed, for any other key.
  bool key(int k, int& top) {
    switch (k) {
      case keys::kLeft:
        if (cc > 0) {
          --cc;
        } else if (cl > 0) {
          --cl;
          cc = std::min(len(cl), width - 1);
        }
        return true;
      case keys::kRight:
        if (cc < width - 1) {
          ++cc;
        } else if (cl < last()) {
          ++cl;
          cc = 0;
        }
        return true;
      case keys::kHome:
        cc = 0;
        return true;
      case keys::kEnd:
        cc = len(cl);
        return true;
      case keys::kPgUp:
        cl = std::max(cl - rows, 0);
        top = std::max(top - rows, 0);
        return true;
      case keys::kPgDn:
        cl = std::min(cl + rows, last());
        top = std::min(top + rows, std::max(lines - rows, 0));
        return true;
      case keys::kCtrlPgUp:
        cl = cc = 0;
        return true;
      case keys::kCtrlPgDn: {
        int l = last();
        while (l > 0 && len(l) == 0) --l;
        cl = l;
        cc = len(l);
        return true;
      }
      case keys::kBackspace:
        backspace();
        return true;
      case keys::kDel:
        del();
        return true;
      default:
        return false;
    }
  }

  // Leaves the place past a full line for a real one: the next line's start,
  // or on the last line its last place.
  void step_off_the_end() {
    if (cc < width) return;
    if (cl < last()) {
      ++cl;
      cc = 0;
    } else {
      cc = width - 1;
    }
  }

  // Where the cursor shows: one past a full line is the next line's start.
  int shown_line() const { return cc >= width && cl < last() ? cl + 1 : cl; }
  int shown_col() const { return cc >= width ? (cl < last() ? 0 : width - 1) : cc; }
};

Box load(const FieldDecl& f, const FieldState& st) { return Box(f, st.text); }
}  // namespace

// In `hue`: the field's own, or swapped while it is edited.
void draw_text_box(Win& w, int n, std::uint8_t hue) {
  const FieldDecl& f = w.d.fields[static_cast<std::size_t>(n - 1)];
  const FieldState& st = w.st[static_cast<std::size_t>(n - 1)];
  Box b = load(f, st);
  int r = field_row(w, n), c = field_col(w, n);
  for (int k = 0; k < b.rows; ++k) {
    int l = st.top + k;
    put_text(r + k, c,
             l < b.lines ? b.line[static_cast<std::size_t>(l)]
                         : std::string(static_cast<std::size_t>(b.width), ' '),
             hue);
  }
}

End run_text_box(Win& w, int n) {
  const FieldDecl& f = w.d.fields[static_cast<std::size_t>(n - 1)];
  FieldState& st = w.st[static_cast<std::size_t>(n - 1)];
  auto store = [&]() {
    store_text(f.var, st.text);
    st.held = false;
  };
  if (w.completing) {
    store();
    return End::kDone;
  }
  Edit edit(st.text, true);
  Box b = load(f, st);
  int r = field_row(w, n), c = field_col(w, n);
  int saved_row = screen::frame().cursor_row, saved_col = screen::frame().cursor_col;
  auto leave = [&](End end) {
    cursor(saved_row, saved_col);
    st.text = b.text();
    draw_text_box(w, n, f.hue);
    if (end == End::kDone) store();
    return end;
  };
  for (;;) {
    int sl = b.shown_line();
    if (sl < st.top) st.top = sl;
    if (sl >= st.top + b.rows) st.top = sl - b.rows + 1;
    st.text = b.text();
    draw_text_box(w, n, swapped(f.hue));
    cursor(r + sl - st.top, c + b.shown_col());
    int k = field_key(w, n);
    if (is_alerted(w, k)) {
      st.held = true;
      return leave(End::kAlert);
    }
    if (printable(k)) {
      if (!b.type(static_cast<char>(k), edit.insert())) sound_beep();
      continue;
    }
    // A refused key leaves the cursor where it was, past a full line too.
    const int was_cl = b.cl, was_cc = b.cc;
    if (k != keys::kBackspace && k != keys::kDel) b.step_off_the_end();
    switch (k) {
      case keys::kEnter:
        if (b.cl == b.last()) return leave(End::kDone);
        ++b.cl;
        b.cc = 0;
        break;
      case keys::kTab:
        return leave(End::kDone);
      case keys::kShiftTab:
        return leave(End::kBack);
      case keys::kEsc:
        // Put back as on entry: the text, the cursor at its start and the mode.
        if (std::string text = b.text(); edit.revert(text)) {
          b = Box(f, text);
          st.top = 0;
          break;
        }
        return leave(End::kBack);
      case keys::kUp:
        if (b.cl == 0) return leave(End::kBack);
        --b.cl;
        break;
      case keys::kDown:
        if (b.cl == b.last()) return leave(End::kDone);
        ++b.cl;
        break;
      case keys::kIns:
        edit.toggle();
        break;
      default:
        if (!b.key(k, st.top)) {
          b.cl = was_cl;
          b.cc = was_cc;
          sound_beep();
        }
    }
    b.cc = std::min(b.cc, b.width);
  }
}

}  // namespace screen::detail
