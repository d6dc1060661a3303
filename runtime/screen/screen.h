// Screen, keyboard and input fields.
//
// The screen is an 80x25 cell buffer (code page 437 bytes and PC hues); the
// terminal back end only ever shows it. Procedures declare their windows as
// data (ScreenDecl) and run them with the operations below, which always act
// on the window opened last.
//
// Coordinates: declarations place contents by window row and column from 1;
// the operations blank, scroll, show, row() and col() use screen rows 1-25
// and columns 1-80.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/term/backend.h"
#include "runtime/term/keys.h"
#include "runtime/types.h"

namespace screen {

using Hue = std::uint8_t;
constexpr int kWindowHue = -1;  // TextDecl: keep the hue already in the cell

// Binding of a field to a program variable.
struct Var {
  enum Kind : std::uint8_t { kNone, kText, kDate } kind = kNone;
  char* text = nullptr;  // kText: `size` characters, blank padded
  std::uint16_t size = 0;
  Long* date = nullptr;  // kDate
};
template <std::size_t N>
Var var(Str<N>& s) {
  return Var{Var::kText, s.c, static_cast<std::uint16_t>(N), nullptr};
}
inline Var var(Long& d) { return Var{Var::kDate, nullptr, 8, &d}; }
// A text of any size (the contact memo).
inline Var var(char* text, std::uint16_t size) { return Var{Var::kText, text, size, nullptr}; }

enum class Line : std::uint8_t { kSingle, kDouble };

// Lines are drawn with the code page 437 box characters: double box
// ╔ ╗ ╚ ╝ ═ ║; separators ╟ ─ ╢ (single) and ╠ ═ ╣ (double) joined to the
// sides; junctions in a double border ╡ ╞, in a single line ┤ ├.
struct SeparatorDecl {
  int row;
  Line line = Line::kSingle;
};
// A gap in the border or separator on `row`: junction characters at `left`
// and `right`, blanks between them.
struct GapDecl {
  int row, left, right;
};
struct PaintDecl {
  int row, col, rows, cols;
  Hue hue;
};
struct TextDecl {
  int row, col;
  const char* text;  // code page 437 bytes
  int hue = kWindowHue;
};
// A display-only field: shows its variable; never entered.
struct DisplayDecl {
  int row, col, width;
  Var var;
  Hue hue = 0x1f;
};

// The keys of each kind are listed in runtime/screen/KEYS.md.
enum class Kind : std::uint8_t {
  kEntry,    // picture of `width` characters (or the date picture) over var
  kPass,     // pass-through: accept returns on it at once
  kPause,    // shows `prompt`, waits for one key
  kMenu,     // `choices`; Enter stores the chosen text in var (a STRING)
  kOption,   // `choices`; Enter stores the chosen text in var (STRING(1)),
             // which shows at the field's own place
  kTextBox,  // var of lines x width characters through `rows` visible rows
  // A bar over `rows` rows; index variable `index`. The bar rests only on
  // rows with a non-blank character under it and is shown only while the
  // field is accepted (the hues under it come back when it ends). With no
  // row filled the field is passed (as the last field: accept returns it).
  kPoint,
};

enum Option : unsigned {
  kRequired = 1,  // a blank value is refused (beep)
  kUpper = 2,     // typed letters become capitals
  kLeft = 4,      // leading blanks removed on completion
  kInsert = 8,    // starts in insert mode (else overwrite)
};

enum class Picture : std::uint8_t { kText, kDate };

struct ChoiceDecl {
  int row, col;
  const char* text;
};

struct FieldDecl {
  Kind kind;
  int row = 0, col = 0;
  int width = 0;  // entry: characters; point: bar columns; text box: columns
  Var var{};
  unsigned options = 0;
  // Entry: shown in it, while edited with the halves swapped. Point: the
  // bar's hue (as is). Option: the value's hue.
  Hue hue = 0x1f;
  const char* help = nullptr;  // help topic of the field, or none
  Picture picture = Picture::kText;
  std::vector<ChoiceDecl> choices{};  // menu, option
  const char* prompt = nullptr;       // pause
  int rows = 0;                       // point: list rows; text box: visible rows
  int lines = 0;                      // text box: lines of the text
  int* index = nullptr;               // point: bar index variable (1..rows)
  int esc_target = 0;                 // point: field that Esc goes back to
};

struct ScreenDecl {
  int row, col, rows, cols;  // screen place of the window
  Hue hue;
  const char* help = nullptr;  // window's help topic
  bool frame = true;           // double-line box round the window
  int frame_hue = kWindowHue;  // hue of the lines (default: window hue)
  std::vector<SeparatorDecl> separators{};
  std::vector<GapDecl> gaps{};
  std::vector<PaintDecl> paints{};
  std::vector<TextDecl> texts{};
  std::vector<DisplayDecl> displays{};
  std::vector<FieldDecl> fields{};  // field n is fields[n - 1]
};

// ---------------------------------------------------------------------------
// Windows

// An open window. Opening shows it (cleared in its hue, then its lines,
// paints, texts, display fields and fields from their variables, or with
// Fields::kEmpty every field and display field as it shows no value: blank
// texts, blank dates; display() then fills them), makes field 1 current and
// keycode() 0. Destroying it restores exactly the cells that were under it
// and makes the window below current again.
enum class Fields : std::uint8_t { kFromVariables, kEmpty };
class Window {
 public:
  explicit Window(const ScreenDecl& decl, Fields fields = Fields::kFromVariables);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
};

// ---------------------------------------------------------------------------
// The accept loop (on the window opened last)
//
// accept() lets the operator work from the current field and returns the
// number of the field that ended:
//  - a field completed forwards (Enter, Tab, Down and the field's other
//    completion keys): its value is stored into its variable first;
//  - a pass-through field reached (forwards or backwards): at once, keycode()
//    unchanged;
//  - an alerted key: the field ends without storing its edit (the screen
//    still shows it; callers that want it call update()).
// An entry field whose edit was ended by an alerted key resumes with that
// edit on the next accept.
// Going back (Esc on an unchanged field, Up, Shift-Tab) stays inside accept
// and stops at the nearest earlier field already entered on this window,
// else at field 1. Esc in a changed field restores its shown value. After a
// field completes, the next accept starts at the following field, or at the
// same one when it was the last.
int accept();
// The turn every screen procedure's loop begins with: clear the alerted
// keys, alert Ctrl-Esc and Ctrl-Enter, accept. Returns what accept returns.
int accept_turn();
// Ctrl-Enter's answer: every field from the screen into its variable, then
// the completion pass from the field just ended.
void take_screen();
int field();    // field accept returned from
int keycode();  // code of the last key read (0 after a completion pass)
// The next field accept goes to. select(n) during a completion pass ends the
// pass.
void select(int n);
// Starts the completion pass at the selected field: each field completes as
// if Enter were pressed, keycode() 0, and accept returns after each one, until
// a handler calls select(n) or a required field is blank (it beeps and the
// operator edits it) or the last field has completed.
void select();
int selected();  // the field the next accept goes to
int choice();    // number of the chosen menu / option choice of field()
// Makes `key` end the field being accepted (accept returns with it in
// keycode()); alerting a key twice is the same as once.
void alert(int key);
void alert();  // clear all alerted keys

// Fields from their variables (all, or field n); fields into their variables.
// A date field whose shown text the operator did not change keeps its exact
// stored day number when copied back.
void display();
void display(int n);
void update();
void update(int n);
// Display-only fields bound to this variable address.
void display_var(const void* variable);

// Screen row, column and rows of field n (point field: row of its bar index).
int row(int n);
int col(int n);
int rows(int n);

// ---------------------------------------------------------------------------
// Drawing (screen coordinates)

void blank(int row, int col, int rows, int cols);
// Rows of the rectangle up n (down if n < 0); freed rows blank. Hues move
// with their characters; freed rows take the hue of the rows they replace.
void scroll(int row, int col, int rows, int cols, int n);
// Writes text; hue: the one of sethue(), else the cell's own.
void show(int row, int col, std::string_view text);
void show(int row, int col, std::string_view text, Hue hue);
// Colours for show and blank; sethue() returns to "cell's own".
void sethue(int foreground, int background);
void sethue();
void setcursor();  // off
void setcursor(int row, int col);
// Where the terminal's cursor stands while it is off, for a screen reader
// that follows it: the start of a message. A list's bar and a menu's
// highlight set it themselves; a window gives back on closing the place it
// found.
void setfocus(int row, int col);
void beep();
// Shows the screen now. Keys are read with the screen shown; a procedure
// that draws and then works for a while without reading (start-up) flushes.
void flush();
// text (trimmed of blanks) centred in n characters, odd spare blank left.
std::string center(std::string_view text, int n);
// The day number of a date written as a date field reads it (day, month and
// year, two-digit years in the field's window); 0 for no date.
std::int32_t read_date(std::string_view text);

// Keyboard outside accept (the report stop test).
bool key_waiting();
int read_key();  // sets keycode()

// The stop message: text in single quotes cut to 46 characters over "Press
// Esc to quit program, Enter to continue". Esc, Ctrl-Esc, Ctrl-Q end the
// program (rt::end_program) with `on_quit` on standard error, or the quoted
// text when it is empty; Enter and Ctrl-Enter return; the screen under it
// and keycode() come back.
void stop(std::string_view text, const std::string& on_quit = "");

// Names the help file (opened only when help is asked for). F1 and Shift-F1
// show the current topic: the topic of the field being edited, else the
// window's; with none the key reaches the field, which beeps.
void help(const std::string& path);

// ---------------------------------------------------------------------------
// Set-up

// The back end the screen shows through. Not owned.
void attach(term::Backend* backend);
// Titles the terminal after the screen shown: while a window with a text
// "<name> : <screen>" (blanks round the colon optional) is open, the title
// is "<name> — <screen>"; closing it gives back the title before it.
void title_from(std::string_view name);
// The whole cell buffer (tests read it back).
const term::Frame& frame();
// Blank screen in 0x07, no windows, no help file named, sethue() off, no
// titles (tests and start-up).
void reset();

}  // namespace screen
