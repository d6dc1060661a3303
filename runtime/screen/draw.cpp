// Drawing: the cells of the frame, and the procedures' drawing operations.
#include <algorithm>
#include <cstdlib>

#include "runtime/screen/state.h"

namespace screen {
namespace detail {
// The result is exactly `width` characters: longer text is cut at the right, shorter text padded
// with blanks. A null variable gives all blanks, and a negative width counts as 0.
std::string var_text(const Var& v, int width) {
  std::string s;
  if (v.kind == Var::kDate && v.date != nullptr)
    s = dates::picture(*v.date);
  else if (v.kind == Var::kText && v.text != nullptr)
    s.assign(v.text, v.size);
  s.resize(static_cast<std::size_t>(std::max(width, 0)), ' ');
  return s;
}

void put_text(int row, int col, std::string_view text, int hue) {
  for (std::size_t i = 0; i < text.size(); ++i)
    put(row, col + static_cast<int>(i), static_cast<std::uint8_t>(text[i]), hue);
}

// Rows and columns count from 1 while the cell array counts from 0, hence the bounds check before
// the subtraction. The character in the cell stays, so a highlight can move over text without
// redrawing it.
void set_hue(int row, int col, std::uint8_t hue, bool selected) {
  if (!on_screen(row, col)) return;
  g_state.frame.cells[row - 1][col - 1].hue = hue;
  g_state.frame.cells[row - 1][col - 1].selected = selected;
}

bool selected_at(int row, int col) {
  if (!on_screen(row, col)) return false;
  return g_state.frame.cells[row - 1][col - 1].selected;
}

std::uint8_t hue_at(int row, int col) {
  if (!on_screen(row, col)) return 0;
  return g_state.frame.cells[row - 1][col - 1].hue;
}

// Off the screen reads as a blank, so a point field's bar treats a row lying wholly outside as
// unfilled and never rests there.
std::uint8_t char_at(int row, int col) {
  if (!on_screen(row, col)) return ' ';
  return g_state.frame.cells[row - 1][col - 1].ch;
}

void fill(int row, int col, int rows, int cols, int hue) {
  for (int r = row; r < row + rows; ++r)
    for (int c = col; c < col + cols; ++c) put(r, c, ' ', hue);
}

void paint(int row, int col, int rows, int cols, std::uint8_t hue) {
  for (int r = row; r < row + rows; ++r)
    for (int c = col; c < col + cols; ++c) set_hue(r, c, hue);
}

// A position off the screen is stored as 0, 0, the same state setcursor() leaves.
void cursor(int row, int col) {
  bool on = on_screen(row, col);
  g_state.frame.cursor_row = on ? row : 0;
  g_state.frame.cursor_col = on ? col : 0;
}

void focus(int row, int col) {
  bool on = on_screen(row, col);
  g_state.frame.focus_row = on ? row : 0;
  g_state.frame.focus_col = on ? col : 0;
}

}  // namespace detail

void blank(int row, int col, int rows, int cols) {
  detail::fill(row, col, rows, cols, detail::g_state.hue);
}

// Positive n moves the rows up, negative n down. With rows = 5 and n = 2, rows 3-5 land on 1-3 and
// rows 4-5 are blanked.
void scroll(int row, int col, int rows, int cols, int n) {
  if (rows <= 0 || cols <= 0 || n == 0) return;
  auto& cells = detail::g_state.frame.cells;
  auto move_row = [&](int to, int from) {
    for (int c = col; c < col + cols; ++c)
      if (detail::on_screen(to, c))
        cells[to - 1][c - 1] = detail::on_screen(from, c) ? cells[from - 1][c - 1] : term::Cell{};
  };
  // Only the character is cleared; a freed row keeps the hue and selection mark it had.
  auto free_row = [&](int r) {
    for (int c = col; c < col + cols; ++c)
      if (detail::on_screen(r, c)) cells[r - 1][c - 1].ch = ' ';
  };
  // Scrolling by the full height or more moves nothing and just blanks every row.
  int k = std::min(std::abs(n), rows);
  if (n > 0) {
    // Top to bottom, so each row is read before it is overwritten; the downward case runs the
    // other way for the same reason.
    for (int r = row; r < row + rows - k; ++r) move_row(r, r + k);
    for (int r = row + rows - k; r < row + rows; ++r) free_row(r);
  } else {
    for (int r = row + rows - 1; r >= row + k; --r) move_row(r, r - k);
    for (int r = row; r < row + k; ++r) free_row(r);
  }
}

void show(int row, int col, std::string_view text) {
  detail::put_text(row, col, text, detail::g_state.hue);
}
void show(int row, int col, std::string_view text, Hue hue) {
  detail::put_text(row, col, text, hue);
}

// Background goes in the high four bits, foreground in the low four: 7 on 1 gives 0x17. The result
// is never negative, which keeps it distinct from the -1 set by sethue().
void sethue(int foreground, int background) {
  detail::g_state.hue = ((background & 0x0f) << 4) | (foreground & 0x0f);
}
void sethue() { detail::g_state.hue = -1; }
void setcursor() { detail::cursor(0, 0); }
void setcursor(int row, int col) { detail::cursor(row, col); }
void setfocus(int row, int col) { detail::focus(row, col); }
void title_from(std::string_view name) { detail::g_state.title_name = name; }
void beep() { detail::sound_beep(); }

void flush() { detail::present_now(); }

std::string center(std::string_view text, int n) {
  std::size_t b = text.find_first_not_of(' ');
  std::string_view core = b == std::string_view::npos ? std::string_view{} : text.substr(b);
  while (!core.empty() && core.back() == ' ') core.remove_suffix(1);
  if (n <= 0) return {};
  if (static_cast<int>(core.size()) >= n)
    return std::string(core.substr(0, static_cast<std::size_t>(n)));
  int spare = n - static_cast<int>(core.size());
  // An odd blank goes to the left: "abc" in 8 columns has 5 spare, 3 before and 2 after.
  int left = (spare + 1) / 2;
  std::string out(static_cast<std::size_t>(left), ' ');
  out += core;
  out.resize(static_cast<std::size_t>(n), ' ');
  return out;
}

}  // namespace screen
