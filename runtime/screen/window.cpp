// Windows: opening one draws it over the cells it covers, which closing it
// puts back.
#include <algorithm>

#include "runtime/cp437.h"
#include "runtime/screen/state.h"

namespace screen {
namespace detail {
namespace {
// Draws a window from its declaration and undoes it on closing. The constructor saves the covered
// cells, cursor, focus and title, draws in layers from the background up to the fields, and then
// pushes its entry on the shared stack. The destructor finds that entry by its owner, writes the
// saved state back and pops it. Windows have to close in the reverse order of opening, since each
// one saved what the windows below it had drawn.
constexpr std::uint8_t kTopLeft = 0xC9, kTopRight = 0xBB, kBottomLeft = 0xC8, kBottomRight = 0xBC;
constexpr std::uint8_t kDoubleH = 0xCD, kDoubleV = 0xBA;
constexpr std::uint8_t kSingleH = 0xC4;
constexpr std::uint8_t kSingleLeft = 0xC7, kSingleRight = 0xB6;  // ╟ ╢
constexpr std::uint8_t kDoubleLeft = 0xCC, kDoubleRight = 0xB9;  // ╠ ╣
constexpr std::uint8_t kGapDoubleL = 0xB5, kGapDoubleR = 0xC6;   // ╡ ╞
constexpr std::uint8_t kGapSingleL = 0xB4, kGapSingleR = 0xC3;   // ┤ ├

// The order matters: separators overwrite the side cells of the box with joined characters, and
// gaps then cut into the line already there. Without a frame a separator runs plain from edge to
// edge.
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
    put(r, c0, d.frame ? (dbl ? kDoubleLeft : kSingleLeft) : (dbl ? kDoubleH : kSingleH), hue);
    put(r, c1, d.frame ? (dbl ? kDoubleRight : kSingleRight) : (dbl ? kDoubleH : kSingleH), hue);
  }
  for (const GapDecl& g : d.gaps) {
    bool single = false;
    for (const SeparatorDecl& s : d.separators)
      if (s.row == g.row) single = s.line == Line::kSingle;
    // On the top and bottom rows the double junctions are used whatever separator is declared
    // there, to match the box.
    if (g.row == 1 || g.row == d.rows) single = false;
    int r = r0 + g.row - 1;
    put(r, c0 + g.left - 1, single ? kGapSingleL : kGapDoubleL, hue);
    put(r, c0 + g.right - 1, single ? kGapSingleR : kGapDoubleR, hue);
    // The blanks take the window's hue, not that of the lines. With the window at column 12, left
    // 5 and right 10 put junctions in columns 16 and 21 and blanks in 17 to 20.
    for (int c = g.left + 1; c < g.right; ++c) put(r, c0 + c - 1, ' ', d.hue);
  }
}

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
    Var& v = w.d.fields[static_cast<std::size_t>(n - 1)].var;
    const Var own = v;
    // draw_field() finds the variable through the window, so the swap is made in the window's own
    // copy of the declaration; the caller's is untouched.
    v = nothing(own);
    draw_field(w, n, true);
    v = own;
  }
}

// The screen's name in a window text "<name> : <screen>" (blanks round the
// colon optional), or "" when the text is not of that form.
std::string screen_name(std::string_view text) {
  // An empty program name would be a prefix of every text, so it is ruled out first.
  if (g_state.title_name.empty() || !text.starts_with(g_state.title_name)) return "";
  std::string_view rest = text.substr(g_state.title_name.size());
  std::size_t colon = rest.find_first_not_of(' ');
  // With the name "Till", the text "Till : Sales " yields "Sales", while "Tiller : Sales" is
  // turned away here because "e" follows the name.
  if (colon == std::string_view::npos || rest[colon] != ':') return "";
  rest.remove_prefix(colon + 1);
  std::string name;
  for (unsigned char ch : rest)
    name += rt::cp437_to_utf8(static_cast<std::uint8_t>(ch));  // the title is UTF-8
  std::size_t b = name.find_first_not_of(' '), e = name.find_last_not_of(' ');
  return b == std::string::npos ? "" : name.substr(b, e - b + 1);
}

}  // namespace

// Declared places count from 1, hence the two subtractions: row 5 in a window at screen row 9 is
// screen row 13.
void draw_display(const Win& w, const DisplayDecl& dd) {
  put_text(w.d.row + dd.row - 1, w.d.col + dd.col - 1, var_text(dd.var, dd.width), dd.hue);
}

}  // namespace detail

using detail::Win;

Window::Window(const ScreenDecl& decl, Fields fields) {
  auto w = std::make_unique<Win>();
  w->owner = this;
  // The declaration is copied, but the variables its fields point to are still the caller's and
  // must outlive their use by the window.
  w->d = decl;
  const ScreenDecl& d = w->d;
  const term::Frame& f = detail::g_state.frame;
  w->saved_cursor_row = f.cursor_row;
  w->saved_cursor_col = f.cursor_col;
  w->saved_focus_row = f.focus_row;
  w->saved_focus_col = f.focus_col;
  w->saved_title = f.title;
  // Places off the screen get a default cell, so that the list has one entry for each place and
  // the destructor can walk it in the same order with a plain counter.
  for (int r = d.row; r < d.row + d.rows; ++r)
    for (int c = d.col; c < d.col + d.cols; ++c)
      w->under.push_back(detail::on_screen(r, c) ? f.cells[r - 1][c - 1] : term::Cell{});
  detail::fill(d.row, d.col, d.rows, d.cols, d.hue);
  detail::draw_lines(*w);
  // Paints go before texts because a text with kWindowHue keeps the hue it finds in the cell.
  for (const PaintDecl& p : d.paints)
    detail::paint(d.row + p.row - 1, d.col + p.col - 1, p.rows, p.cols, p.hue);
  for (const TextDecl& t : d.texts) {
    detail::put_text(d.row + t.row - 1, d.col + t.col - 1, t.text, t.hue);
    std::string name = detail::screen_name(t.text);
    // When several texts match, the last one names the title.
    if (!name.empty()) detail::g_state.frame.title = detail::g_state.title_name + " \u2014 " + name;
  }
  w->st.resize(d.fields.size());
  if (fields == Fields::kEmpty) {
    detail::draw_empty(*w);
  } else {
    for (const DisplayDecl& dd : d.displays) detail::draw_display(*w, dd);
    for (int n = 1; n <= detail::count(*w); ++n) detail::draw_field(*w, n, true);
  }
  detail::g_state.stack.push_back(std::move(w));
}

Window::~Window() {
  auto& stack = detail::g_state.stack;
  auto it =
      std::find_if(stack.begin(), stack.end(), [this](const auto& w) { return w->owner == this; });
  if (it == stack.end()) return;  // reset() dropped it
  // Windows opened over this one and still open (never in a sound program)
  // are restored first, so the cells come back in reverse order.
  while (stack.back()->owner != this) stack.pop_back();
  const Win& w = *stack.back();
  const ScreenDecl& d = w.d;
  std::size_t i = 0;
  for (int r = d.row; r < d.row + d.rows; ++r)
    for (int c = d.col; c < d.col + d.cols; ++c, ++i)
      if (detail::on_screen(r, c)) detail::g_state.frame.cells[r - 1][c - 1] = w.under[i];
  detail::g_state.frame.cursor_row = w.saved_cursor_row;
  detail::g_state.frame.cursor_col = w.saved_cursor_col;
  detail::g_state.frame.focus_row = w.saved_focus_row;
  detail::g_state.frame.focus_col = w.saved_focus_col;
  detail::g_state.frame.title = w.saved_title;
  // The pop comes last because it destroys the entry that w and d refer to.
  stack.pop_back();
}

}  // namespace screen
