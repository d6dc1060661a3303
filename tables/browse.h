// The browse-table engine: one procedure design run over per-table
// descriptors. Every browse table and lookup of the system is a TableDecl
// handed to run_table(); a difference between two tables is a field here,
// never a second copy of the engine. Private to tables/.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "runtime/screen/screen.h"
#include "runtime/store/store.h"

namespace tables {

// One column of the list: a field shown on every list row, from window
// column `col`. Key columns are copied back into the record buffer before
// the file is positioned on a page entry.
struct Column {
  int col;
  screen::Var var;
  bool key = false;
};

// A name looked up for each entry as it is filled (TBLBRANCH, ENQBRANCH):
// `from` of the table's record is copied into `to`, the key field of `file`,
// and the record is read by key; when it is missing, that buffer is cleared
// so the entry takes blanks.
struct LookUp {
  store::File* file;
  store::Key key;
  screen::Var from;
  screen::Var to;
};

// A field set from another at start (`field` := `source`). The first range
// field of a table is its range field: its value at start is the range, and
// only records holding that value in it are listed.
struct RangeField {
  screen::Var field;
  screen::Var source;
};

enum class Mode : std::uint8_t {
  kMaintain,  // Ins, Enter, Del call the update form
  kSelect,    // a lookup: opens on the typed code, Enter picks
};

struct TableDecl {
  store::File* file;
  store::Key key;
  // Fields 1 and 2 are pass-through fields, field 3 is the list (a point
  // field whose rows are the page size); its index is bound per call.
  screen::ScreenDecl screen;
  std::vector<Column> columns;
  void (*form)() = nullptr;  // kMaintain only
  Mode mode = Mode::kMaintain;
  std::vector<RangeField> range;  // empty: the whole file
  std::optional<LookUp> look_up;  // per-entry name look-up
  int filter = -1;                // store filter used by the fill steps
};

// Runs the table until the operator leaves it. ACTIONCODE comes back as it
// was found, except 0 after a pick on a lookup.
void run_table(const TableDecl& table);

// The two window layouts the tables share: the 50-column window at screen
// column 16 (16 list rows) and the full-width one (15 list rows).
struct ListFrame {
  int col, cols;                  // screen column and width of the window
  int title_left, title_right;    // junctions round the title in row 1
  int list_rows;                  // list area from window row 6
  int prompt_row;                 // separator holding the prompt gap
  int prompt_left, prompt_right;  // junctions of that gap
  int legend_top, legend_rows;    // painted 0x1e, columns 2 to cols - 1
};
extern const ListFrame kNarrowFrame;
extern const ListFrame kWideFrame;

// What one table's window says and where its list and bar stand.
struct ListTexts {
  const char* help;
  const char* title;
  int title_col;
  const char* heading;  // window row 3
  int heading_col;
  const char* prompt;
  int prompt_col;
  int prompt_paint_cols;  // paint of the prompt gap from its first column
  const char* legend1;    // the two rows under the prompt separator
  const char* legend2;
  int legend_col;
  int first_row_from, first_row_to;  // paint 0x1f of the first list row; 0: none
  int bar_col, bar_width;
  int pass_col;  // the two pass-through fields, window row 24
};

screen::ScreenDecl list_window(const ListFrame& frame, const ListTexts& texts);

}  // namespace tables
