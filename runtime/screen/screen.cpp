// Windows, drawing and the accept loop.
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
#include "runtime/screen/screen.h"

#include <algorithm>
#include <cstring>

#include "runtime/cp437.h"
#include "runtime/fatal.h"
#include "runtime/screen/help.h"
#include "runtime/screen/internal.h"

namespace screen {
namespace detail {
namespace {
// The one image of the screen: drawing changes only these cells, and the operator sees nothing of
// it until present_now() hands the frame to the back end.
term::Frame g_frame;
term::Backend* g_backend = nullptr;
int g_hue = -1;            // sethue() override, -1: the cell's own
std::string g_title_name;  // title_from(): the program's name in screen titles
// Open windows, the newest last. Each Win has its own allocation, so a Win& taken from top() stays
// valid when another window is pushed and the vector grows.
std::vector<std::unique_ptr<Win>> g_stack;
Win g_base;  // keycode() and friends with no window open

// Reads g_backend when it runs, not when attach() registers it, so it acts on the back end
// attached last and does nothing after attach(nullptr).
void shutdown_backend() {
  if (g_backend != nullptr) g_backend->shutdown();
}

constexpr std::uint8_t kTopLeft = 0xC9, kTopRight = 0xBB, kBottomLeft = 0xC8, kBottomRight = 0xBC;
constexpr std::uint8_t kDoubleH = 0xCD, kDoubleV = 0xBA;
constexpr std::uint8_t kSingleH = 0xC4;
constexpr std::uint8_t kSingleLeft = 0xC7, kSingleRight = 0xB6;  // ╟ ╢
constexpr std::uint8_t kDoubleLeft = 0xCC, kDoubleRight = 0xB9;  // ╠ ╣
constexpr std::uint8_t kGapDoubleL = 0xB5, kGapDoubleR = 0xC6;   // ╡ ╞
constexpr std::uint8_t kGapSingleL = 0xB4, kGapSingleR = 0xC3;   // ┤ ├

// Draws frame, then separators, then gaps, and the order matters: separators replace the frame's
// side cells with junctions, and gaps cut into lines already drawn. Places in a declaration count
// from 1 within the window, hence the "- 1": in a window at row 10, separator row 3 is screen row
// 12.
void draw_lines(const Win& w) {
  const ScreenDecl& d = w.d;
  int hue = d.frame_hue == kWindowHue ? d.hue : d.frame_hue;
  int r0 = d.row, c0 = d.col, r1 = d.row + d.rows - 1, c1 = d.col + d.cols - 1;
  if (d.frame) {
    for (int c = c0 + 1; c < c1; ++c) {
      put(r0, c, kDoubleH, hue);
      put(r1, c, kDoubleH, hue);
    }
    for (int r = r0 + 1; r < r1; ++r) {
      put(r, c0, kDoubleV, hue);
      put(r, c1, kDoubleV, hue);
    }
    put(r0, c0, kTopLeft, hue);
    put(r0, c1, kTopRight, hue);
    put(r1, c0, kBottomLeft, hue);
    put(r1, c1, kBottomRight, hue);
  }
  for (const SeparatorDecl& s : d.separators) {
    int r = r0 + s.row - 1;
    bool dbl = s.line == Line::kDouble;
    for (int c = c0 + 1; c < c1; ++c) put(r, c, dbl ? kDoubleH : kSingleH, hue);
    // With a frame the ends are junctions that tie the line into the double sides; without one the
    // line simply runs on to both window edges.
    put(r, c0, d.frame ? (dbl ? kDoubleLeft : kSingleLeft) : (dbl ? kDoubleH : kSingleH), hue);
    put(r, c1, d.frame ? (dbl ? kDoubleRight : kSingleRight) : (dbl ? kDoubleH : kSingleH), hue);
  }
  for (const GapDecl& g : d.gaps) {
    bool single = false;
    for (const SeparatorDecl& s : d.separators)
      if (s.row == g.row) single = s.line == Line::kSingle;
    // The first and last rows carry the frame's double line, so gaps there get the double end
    // pieces whatever a separator on that row says.
    if (g.row == 1 || g.row == d.rows) single = false;
    int r = r0 + g.row - 1;
    put(r, c0 + g.left - 1, single ? kGapSingleL : kGapDoubleL, hue);
    put(r, c0 + g.right - 1, single ? kGapSingleR : kGapDoubleR, hue);
    // The end pieces stand on left and right themselves and the opening lies between them: left 20
    // and right 57 leave columns 21 to 56, 36 in all. The opening takes the window's hue, not the
    // frame's.
    for (int c = g.left + 1; c < g.right; ++c) put(r, c0 + c - 1, ' ', d.hue);
  }
}

void draw_display(const Win& w, const DisplayDecl& dd) {
  put_text(w.d.row + dd.row - 1, w.d.col + dd.col - 1, var_text(dd.var, dd.width), dd.hue);
}

int count(const Win& w) { return static_cast<int>(w.d.fields.size()); }
bool valid(const Win& w, int n) { return n >= 1 && n <= count(w); }

// Where going back from field n lands.
int back_target(const Win& w, int n) {
  const FieldDecl& f = w.d.fields[static_cast<std::size_t>(n - 1)];
  // A point field's own target wins even if that field was not entered yet. A target outside
  // 1..count falls through to the search below.
  if (f.kind == Kind::kPoint && valid(w, f.esc_target)) return f.esc_target;
  for (int k = n - 1; k >= 1; --k)
    if (w.st[static_cast<std::size_t>(k - 1)].entered) return k;
  return 1;
}

// The last field is followed by itself, so `current` stays within 1..count.
int after(const Win& w, int n) { return n < count(w) ? n + 1 : n; }

// Each field drawn over a variable of its kind that holds nothing; the
// field's own variable is put back at once, so nothing can be stored into
// the stand-in.
void draw_empty(Win& w) {
  static Long no_date;
  auto nothing = [](Var v) {
    if (v.kind == Var::kDate)
      v.date = &no_date;
    else
      v.text = nullptr;
    return v;
  };
  for (const DisplayDecl& dd : w.d.displays) {
    DisplayDecl blank = dd;
    blank.var = nothing(dd.var);
    draw_display(w, blank);
  }
  for (int n = 1; n <= count(w); ++n) {
    // This is the window's own copy of the declaration, so the swap does not touch the caller's.
    // The copy must get its variable back, as later draws and stores go through it.
    Var& v = w.d.fields[static_cast<std::size_t>(n - 1)].var;
    const Var own = v;
    v = nothing(own);
    draw_field(w, n, true);
    v = own;
  }
}
}  // namespace

// The resize both cuts and pads, so the result has exactly `width` characters; a null variable
// gives all blanks. A negative width is raised to 0 first, since the cast to size_t would turn it
// into a huge length.
std::string var_text(const Var& v, int width) {
  std::string s;
  if (v.kind == Var::kDate && v.date != nullptr)
    s = dates::picture(*v.date);
  else if (v.kind == Var::kText && v.text != nullptr)
    s.assign(v.text, v.size);
  s.resize(static_cast<std::size_t>(std::max(width, 0)), ' ');
  return s;
}

// With no window open this is g_base, so callers get a usable Win but one without fields;
// has_window() tells the two cases apart.
Win& top() { return g_stack.empty() ? g_base : *g_stack.back(); }
bool has_window() { return !g_stack.empty(); }

// A negative hue changes the character alone and keeps the cell's hue and selection mark. A hue of
// 0 or more replaces the hue and also clears the mark, so a selection has to be marked after its
// text is drawn.
void put(int row, int col, std::uint8_t ch, int hue) {
  if (row < 1 || row > term::kRows || col < 1 || col > term::kCols) return;
  term::Cell& cell = g_frame.cells[row - 1][col - 1];
  cell.ch = ch;
  if (hue >= 0) {
    cell.hue = static_cast<std::uint8_t>(hue);
    cell.selected = false;
  }
}

// Each byte fills one cell, and put() clips cell by cell, so text that starts off the screen still
// shows the part that is on it: "HELLO" at column -1 shows "LLO" in columns 1 to 3.
void put_text(int row, int col, std::string_view text, int hue) {
  for (std::size_t i = 0; i < text.size(); ++i)
    put(row, col + static_cast<int>(i), static_cast<std::uint8_t>(text[i]), hue);
}

void set_hue(int row, int col, std::uint8_t hue, bool selected) {
  if (row < 1 || row > term::kRows || col < 1 || col > term::kCols) return;
  g_frame.cells[row - 1][col - 1].hue = hue;
  g_frame.cells[row - 1][col - 1].selected = selected;
}

bool selected_at(int row, int col) {
  if (row < 1 || row > term::kRows || col < 1 || col > term::kCols) return false;
  return g_frame.cells[row - 1][col - 1].selected;
}

std::uint8_t hue_at(int row, int col) {
  if (row < 1 || row > term::kRows || col < 1 || col > term::kCols) return 0;
  return g_frame.cells[row - 1][col - 1].hue;
}

std::uint8_t char_at(int row, int col) {
  if (row < 1 || row > term::kRows || col < 1 || col > term::kCols) return ' ';
  return g_frame.cells[row - 1][col - 1].ch;
}

// Row and column 0 mean no cursor. One coordinate off the screen switches off both, which is how
// setcursor() without arguments hides it.
void cursor(int row, int col) {
  bool on = row >= 1 && row <= term::kRows && col >= 1 && col <= term::kCols;
  g_frame.cursor_row = on ? row : 0;
  g_frame.cursor_col = on ? col : 0;
}

void focus(int row, int col) {
  bool on = row >= 1 && row <= term::kRows && col >= 1 && col <= term::kCols;
  g_frame.focus_row = on ? row : 0;
  g_frame.focus_col = on ? col : 0;
}

// The screen's name in a window text "<name> : <screen>" (blanks round the
// colon optional), or "" when the text is not of that form.
std::string screen_name(std::string_view text) {
  // Every text starts with an empty name, so without the first test any text beginning with a
  // colon would count as a screen title.
  if (g_title_name.empty() || !text.starts_with(g_title_name)) return "";
  std::string_view rest = text.substr(g_title_name.size());
  std::size_t colon = rest.find_first_not_of(' ');
  // The first non-blank after the name must be the colon. With the name "ABC", the text "ABC :
  // Orders" gives "Orders", while "ABCD : Orders" is refused at the "D".
  if (colon == std::string_view::npos || rest[colon] != ':') return "";
  rest.remove_prefix(colon + 1);
  std::string name;
  for (unsigned char ch : rest)
    name += rt::cp437_to_utf8(static_cast<std::uint8_t>(ch));  // the title is UTF-8
  std::size_t b = name.find_first_not_of(' '), e = name.find_last_not_of(' ');
  return b == std::string::npos ? "" : name.substr(b, e - b + 1);
}

void present_now() {
  if (g_backend != nullptr) g_backend->present(g_frame);
}

int raw_key() {
  // With no back end there is nobody to answer, so key loops get Ctrl-Esc: the help viewer closes
  // and stop() ends the program instead of waiting.
  if (g_backend == nullptr) return keys::kCtrlEsc;
  // The frame is presented anew on each pass, so after a resize the screen is redrawn before the
  // next read and the caller never sees that key.
  for (;;) {
    present_now();
    int k = g_backend->read_key();
    if (k != keys::kResize) return k;
  }
}

void sound_beep() {
  if (g_backend != nullptr) g_backend->beep();
}

int field_row(const Win& w, int n) {
  const FieldDecl& f = w.d.fields[static_cast<std::size_t>(n - 1)];
  int r = w.d.row + f.row - 1;
  // A point field moves down with its index: declared on row 5 with index 3, it stands on row 7. A
  // null index or one below 1 leaves it on its declared row.
  if (f.kind == Kind::kPoint && f.index != nullptr && *f.index >= 1) r += *f.index - 1;
  return r;
}

int field_col(const Win& w, int n) {
  return w.d.col + w.d.fields[static_cast<std::size_t>(n - 1)].col - 1;
}

}  // namespace detail

using detail::top;
using detail::Win;

// ---------------------------------------------------------------------------
// Windows

Window::Window(const ScreenDecl& decl, Fields fields) {
  auto w = std::make_unique<Win>();
  // The destructor finds the entry by this address; the state itself lives in the stack, not in
  // the Window object.
  w->owner = this;
  w->d = decl;
  const ScreenDecl& d = w->d;
  const term::Frame& f = detail::g_frame;
  // Cursor, focus, title and the cells below must all be saved before the first put(), as drawing
  // works on this same frame.
  w->saved_cursor_row = f.cursor_row;
  w->saved_cursor_col = f.cursor_col;
  w->saved_focus_row = f.focus_row;
  w->saved_focus_col = f.focus_col;
  w->saved_title = f.title;
  // Places off the screen are saved too, as default cells, so `under` holds exactly rows * cols
  // entries and the destructor can walk it with one running index.
  for (int r = d.row; r < d.row + d.rows; ++r)
    for (int c = d.col; c < d.col + d.cols; ++c)
      w->under.push_back(r >= 1 && r <= term::kRows && c >= 1 && c <= term::kCols
                             ? f.cells[r - 1][c - 1]
                             : term::Cell{});
  for (int r = d.row; r < d.row + d.rows; ++r)
    for (int c = d.col; c < d.col + d.cols; ++c) detail::put(r, c, ' ', d.hue);
  detail::draw_lines(*w);
  // Paints change hues only, so they come after the fill and the lines, which would overwrite
  // them, and before the texts, which may carry a hue of their own.
  for (const PaintDecl& p : d.paints)
    for (int r = 0; r < p.rows; ++r)
      for (int c = 0; c < p.cols; ++c)
        detail::set_hue(d.row + p.row - 1 + r, d.col + p.col - 1 + c, p.hue);
  for (const TextDecl& t : d.texts) {
    detail::put_text(d.row + t.row - 1, d.col + t.col - 1, t.text, t.hue);
    std::string name = detail::screen_name(t.text);
    // If several texts have the title form, the last one sets the title; if none has, the title of
    // the window below stays.
    if (!name.empty()) detail::g_frame.title = detail::g_title_name + " \u2014 " + name;
  }
  // Field states must exist before the fields are drawn, because draw_field works on them.
  w->st.resize(d.fields.size());
  if (fields == Fields::kEmpty) {
    detail::draw_empty(*w);
  } else {
    for (const DisplayDecl& dd : d.displays) detail::draw_display(*w, dd);
    for (int n = 1; n <= detail::count(*w); ++n) detail::draw_field(*w, n, true);
  }
  // Pushed only when fully drawn. Until here top() still gives the window below, which is why the
  // drawing functions take the Win as an argument.
  detail::g_stack.push_back(std::move(w));
}

Window::~Window() {
  auto& stack = detail::g_stack;
  auto it =
      std::find_if(stack.begin(), stack.end(), [this](const auto& w) { return w->owner == this; });
  if (it == stack.end()) return;  // reset() dropped it
  // Windows opened over this one and still open (never in a sound program)
  // are restored first, so the cells come back in reverse order.
  while (stack.back()->owner != this) stack.pop_back();
  const Win& w = *stack.back();
  const ScreenDecl& d = w.d;
  // Counts off-screen places as well, in the constructor's row by row order; skipping them would
  // shift each later cell.
  std::size_t i = 0;
  for (int r = d.row; r < d.row + d.rows; ++r)
    for (int c = d.col; c < d.col + d.cols; ++c, ++i)
      if (r >= 1 && r <= term::kRows && c >= 1 && c <= term::kCols)
        detail::g_frame.cells[r - 1][c - 1] = w.under[i];
  detail::g_frame.cursor_row = w.saved_cursor_row;
  detail::g_frame.cursor_col = w.saved_cursor_col;
  detail::g_frame.focus_row = w.saved_focus_row;
  detail::g_frame.focus_col = w.saved_focus_col;
  detail::g_frame.title = w.saved_title;
  // w and d refer into this last entry, so it may go only after they are read for the last time.
  stack.pop_back();
}

// ---------------------------------------------------------------------------
// The accept loop

int accept_turn() {
  // The list is emptied first, so a key alerted for an earlier turn does not linger: during this
  // accept just Ctrl-Esc and Ctrl-Enter are alerted.
  alert();
  alert(keys::kCtrlEsc);
  alert(keys::kCtrlEnter);
  return accept();
}

// Stores what the fields show, then starts a completion pass at the field accept last returned
// from. select() must come last, because select(n) switches the pass off.
void take_screen() {
  update();
  select(field());
  select();
}

// Runs fields until one completes or an alerted key ends it, and returns that field's number, also
// kept for field(). Going back and skipping stay inside the loop, so the caller does not see them.
// Returns 0 when there is no window or it has no fields.
int accept() {
  if (!detail::has_window()) return 0;
  Win& w = top();
  int n_fields = detail::count(w);
  if (n_fields == 0) return 0;
  bool backwards = false;
  for (;;) {
    // select(n) stores its number unchecked, so it is brought into range here: in a window of 5
    // fields, 99 runs field 5 and 0 runs field 1.
    int n = std::clamp(w.current, 1, n_fields);
    w.current = n;
    w.st[static_cast<std::size_t>(n - 1)].entered = true;
    if (w.completing) w.key = keys::kNone;
    detail::End end = detail::run_field(w, n);
    switch (end) {
      case detail::End::kDone:
      case detail::End::kPassThrough:
        w.field = n;
        // after() leaves the last field current, so unless the caller selects another, the next
        // accept runs it again.
        w.current = detail::after(w, n);
        if (n == n_fields) w.completing = false;
        return n;
      case detail::End::kAlert:
        w.field = n;
        // Staying on the same field lets the next accept resume the edit left on the screen.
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
        // The entered mark set at the top of the loop has just been taken back, so a later search
        // for an entered field passes over this one.
        if (backwards && n > 1) {
          w.current = detail::back_target(w, n);
        } else if (n < n_fields) {
          w.current = n + 1;
          // At field 1 travel turns forwards. If the direction were kept, two skipped fields at
          // the start would send accept from 1 to 2 and back to 1 without end.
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

// Only sets the pass up; the fields run in the accept calls that follow, beginning with the
// current one.
void select() {
  Win& w = top();
  w.completing = true;
  w.key = keys::kNone;
}

int selected() { return top().current; }
int choice() { return top().choice; }

// The list belongs to the top window, so a window opened over it starts with no alerted keys, and
// closing that one brings the old list back. A key already listed is not added twice.
void alert(int key) {
  Win& w = top();
  if (std::find(w.alerted.begin(), w.alerted.end(), key) == w.alerted.end())
    w.alerted.push_back(key);
}
void alert() { top().alerted.clear(); }

// Fields are reset from their variables, so an edit not yet stored is lost; call update() first to
// keep it.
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

// Matches by address, not by value, and redraws each display declared over that variable; input
// fields are not touched. Null is refused up front because it would match displays that have no
// variable.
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

// ---------------------------------------------------------------------------
// Drawing

void blank(int row, int col, int rows, int cols) {
  // Without a sethue() in force g_hue is -1, and the area keeps its colours and loses only its
  // characters.
  for (int r = row; r < row + rows; ++r)
    for (int c = col; c < col + cols; ++c) detail::put(r, c, ' ', detail::g_hue);
}

// A positive n moves the contents up, a negative one down. With row 5, 4 rows and n = 1, rows 6 to
// 8 move to 5 to 7 and row 8 is blanked.
void scroll(int row, int col, int rows, int cols, int n) {
  if (rows <= 0 || cols <= 0 || n == 0) return;
  auto& cells = detail::g_frame.cells;
  auto inside = [](int r, int c) {
    return r >= 1 && r <= term::kRows && c >= 1 && c <= term::kCols;
  };
  // Moves whole cells, hue and selection mark included. A source place off the screen supplies a
  // default cell.
  auto move_row = [&](int to, int from) {
    for (int c = col; c < col + cols; ++c)
      if (inside(to, c))
        cells[to - 1][c - 1] = inside(from, c) ? cells[from - 1][c - 1] : term::Cell{};
  };
  // Only the character is cleared, so a freed row keeps the hues it had before the scroll.
  auto free_row = [&](int r) {
    for (int c = col; c < col + cols; ++c)
      if (inside(r, c)) cells[r - 1][c - 1].ch = ' ';
  };
  // Scrolling by more than the height is cut to it: 10 in an area of 4 rows gives k = 4, so
  // nothing is moved and all rows are blanked.
  int k = std::min(std::abs(n), rows);
  if (n > 0) {
    for (int r = row; r < row + rows - k; ++r) move_row(r, r + k);
    for (int r = row + rows - k; r < row + rows; ++r) free_row(r);
  } else {
    // Runs from the bottom up, against the order used for moving up, so that each row is read
    // before it is overwritten.
    for (int r = row + rows - 1; r >= row + k; --r) move_row(r, r - k);
    for (int r = row; r < row + k; ++r) free_row(r);
  }
}

void show(int row, int col, std::string_view text) {
  detail::put_text(row, col, text, detail::g_hue);
}
void show(int row, int col, std::string_view text, Hue hue) {
  detail::put_text(row, col, text, hue);
}

// The background goes into the high four bits and the foreground into the low four: sethue(15, 4)
// gives 0x4f. It holds for blank() and for show() without a hue until sethue() or reset().
void sethue(int foreground, int background) {
  detail::g_hue = ((background & 0x0f) << 4) | (foreground & 0x0f);
}
void sethue() { detail::g_hue = -1; }
void setcursor() { detail::cursor(0, 0); }
void setcursor(int row, int col) { detail::cursor(row, col); }
void setfocus(int row, int col) { detail::focus(row, col); }
// Takes effect on windows opened afterwards, since the constructor is what builds the frame's
// title.
void title_from(std::string_view name) { detail::g_title_name = name; }
void beep() { detail::sound_beep(); }

void flush() { detail::present_now(); }

std::string center(std::string_view text, int n) {
  std::size_t b = text.find_first_not_of(' ');
  std::string_view core = b == std::string_view::npos ? std::string_view{} : text.substr(b);
  while (!core.empty() && core.back() == ' ') core.remove_suffix(1);
  if (n <= 0) return {};
  if (static_cast<int>(core.size()) >= n)
    return std::string(core.substr(0, static_cast<std::size_t>(n)));
  // An odd blank goes to the left: "abc" in 8 columns leaves 5 spare, 3 before and 2 after. The
  // result is exactly n characters long.
  int spare = n - static_cast<int>(core.size());
  int left = (spare + 1) / 2;
  std::string out(static_cast<std::size_t>(left), ' ');
  out += core;
  out.resize(static_cast<std::size_t>(n), ' ');
  return out;
}

bool key_waiting() { return detail::g_backend != nullptr && detail::g_backend->key_waiting(); }

// Unlike raw_key(), this also records the key, so keycode() reports it.
int read_key() {
  int k = detail::raw_key();
  top().key = k;
  return k;
}

// ---------------------------------------------------------------------------
// The stop message

void stop(std::string_view text, const std::string& on_quit) {
  static const ScreenDecl kStop{
      .row = 9,
      .col = 12,
      .rows = 7,
      .cols = 56,
      .hue = 0x4f,
      .texts = {{5, 7, "Press Esc to quit program, Enter to continue"}},
  };
  std::string quoted = "'" + std::string(text) + "'";
  // The limit counts the quotes, so a long text loses its closing one: 50 characters become 52
  // with quotes and are cut to 46. The cut form is also what end_program gets when on_quit is
  // empty.
  if (quoted.size() > 46) quoted.resize(46);
  Window w(kStop);
  setcursor();
  std::string line = center(quoted, 46);
  show(kStop.row + 2, kStop.col + 5, line, kStop.hue);
  // The opening quote is there even for an empty text, so the search finds a non-blank character.
  setfocus(kStop.row + 2, kStop.col + 5 + static_cast<int>(line.find_first_not_of(' ')));
  for (;;) {
    int k = detail::raw_key();
    if (k == keys::kEsc || k == keys::kCtrlEsc || k == keys::kCtrlQ)
      rt::end_program(1, on_quit.empty() ? quoted : on_quit);
    if (k == keys::kEnter || k == keys::kCtrlEnter) return;
    detail::sound_beep();
  }
}

// ---------------------------------------------------------------------------
// Set-up

void attach(term::Backend* backend) {
  detail::g_backend = backend;
  if (backend != nullptr) rt::at_exit_terminal(detail::shutdown_backend);
}

const term::Frame& frame() { return detail::g_frame; }

void reset() {
  // Drops the entries without putting back the cells below, as the whole frame is cleared next.
  // Window objects still alive find no entry in their destructor and return. The back end stays
  // attached.
  detail::g_stack.clear();
  detail::g_base = Win{};
  detail::g_frame = term::Frame{};
  detail::g_hue = -1;
  detail::g_title_name.clear();
  detail::forget_help();
}

}  // namespace screen
