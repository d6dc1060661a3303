// What the screen layer's own files share (windows, the accept loop, the
// field kinds, help). Nothing outside runtime/screen includes this.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/screen/screen.h"

namespace screen::detail {

// What the screen remembers of one input field while its window is open.
struct FieldState {
  // Entry: the text shown (width characters). Text box: the whole text.
  std::string text;
  // Date entry: the text display() last showed and the day number it showed,
  // so that an unchanged text copies back as exactly that day.
  std::string shown;
  std::int32_t shown_day = 0;
  int highlight = 0;     // menu / option: choice under the highlight, from 0
  bool held = false;     // an alerted key left an unstored edit on screen
  bool entered = false;  // reached by accept since the window opened
  int top = 0;           // text box: first line shown
};

struct Win {
  const Window* owner = nullptr;
  ScreenDecl d;  // a copy: callers may declare windows as temporaries
  std::vector<term::Cell> under;
  int saved_cursor_row = 0, saved_cursor_col = 0;
  int saved_focus_row = 0, saved_focus_col = 0;
  std::string saved_title;
  std::vector<FieldState> st;
  int current = 1;  // field the next accept goes to
  int field = 0;    // field accept last returned from
  int key = 0;      // keycode()
  int choice = 0;
  bool completing = false;
  std::vector<int> alerted;
};

// The window opened last, or a stand-in holding keycode() with none open.
Win& top();
bool has_window();

// Screen cells (1-based; places off the screen are ignored); put() itself
// is in state.h.
void put_text(int row, int col, std::string_view text, int hue);
// A block of blanks in `hue` (-1: each cell's own), and a block's hues set.
void fill(int row, int col, int rows, int cols, int hue);
void paint(int row, int col, int rows, int cols, std::uint8_t hue);
// Sets the cell's hue; `selected` marks it as part of the selection.
void set_hue(int row, int col, std::uint8_t hue, bool selected = false);
bool selected_at(int row, int col);
std::uint8_t hue_at(int row, int col);
std::uint8_t char_at(int row, int col);
inline std::uint8_t swapped(std::uint8_t hue) {
  return static_cast<std::uint8_t>(((hue & 0x0f) << 4) | (hue >> 4));
}
void cursor(int row, int col);
void focus(int row, int col);  // setfocus()

// Shows the frame, then blocks for a key (a terminal resize is absorbed).
int raw_key();
// Hands the frame to the back end now.
void present_now();
void sound_beep();

// Help: shows `topic` from the help file, or the layer's message when it
// cannot (both wait for the operator).
void show_help(const char* topic);

// A key for field n: F1 / Shift-F1 show the current topic and are consumed;
// with no topic they reach the field like any key. Sets keycode().
int field_key(Win& w, int n);
bool is_alerted(const Win& w, int key);

// A variable as `width` characters (a date in the date picture), and text
// into a text variable (cut or blank padded to its size).
std::string var_text(const Var& v, int width);
void store_text(const Var& v, std::string_view text);

// Field kinds, run by accept. Each returns how the field ended.
enum class End { kDone, kBack, kAlert, kPassThrough, kSkip };
End run_field(Win& w, int n);
// Draws field n from its state; resets its state from its variable first
// when `from_var`.
void draw_field(Win& w, int n, bool from_var);
// Copies field n's shown value into its variable.
void store_field(Win& w, int n);

inline int count(const Win& w) { return static_cast<int>(w.d.fields.size()); }
// Draws a display item from its variable.
void draw_display(const Win& w, const DisplayDecl& dd);

// Screen place of field n of w.
int field_row(const Win& w, int n);
int field_col(const Win& w, int n);

}  // namespace screen::detail
