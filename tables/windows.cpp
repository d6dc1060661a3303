// The two window layouts of the browse tables and lookups. The frame,
// separators and paints are the layout's; the texts, bar and first-row
// paint are the table's.
#include "tables/browse.h"

namespace tables {

// Takes screen columns 16 to 65, leaving 15 free on each side of 80. The row numbers hang
// together: the list starts at kListTop, so 16 rows from row 6 end at row 21, just above
// prompt_row 22. Changing list_rows means moving prompt_row too.
const ListFrame kNarrowFrame{.col = 16,
                             .cols = 50,
                             .title_left = 11,
                             .title_right = 41,
                             .list_rows = 16,
                             .prompt_row = 22,
                             .prompt_left = 9,
                             .prompt_right = 41,
                             .legend_top = 23,
                             .legend_rows = 2};

// The legend starts one row higher than in the narrow frame, but its texts stay on rows 23 and 24,
// so row 22 gets paint and no text. The list is a row shorter for it: 6 + 15 meets prompt_row 21.
const ListFrame kWideFrame{.col = 1,
                           .cols = 80,
                           .title_left = 27,
                           .title_right = 54,
                           .list_rows = 15,
                           .prompt_row = 21,
                           .prompt_left = 25,
                           .prompt_right = 57,
                           .legend_top = 22,
                           .legend_rows = 3};

namespace {
constexpr int kListTop = 6;  // window row of the first list row
constexpr int kHeadingRow = 3;
constexpr int kHeadSeparator = 5;
constexpr int kLegendRow = 23;  // and the row under it
constexpr int kPassRow = 24;
constexpr screen::Hue kWindowHue = 0x17;
constexpr screen::Hue kTitleHue = 0x4e;
constexpr screen::Hue kPromptHue = 0x1e;
constexpr screen::Hue kListHue = 0x1f;
constexpr screen::Hue kBarHue = 0x71;  // blue on light grey
}  // namespace

// Only f.col places the window across the screen; the columns below count from 1 inside it.
screen::ScreenDecl list_window(const ListFrame& f, const ListTexts& t) {
  screen::ScreenDecl d{.row = 1, .col = f.col, .rows = 25, .cols = f.cols, .hue = kWindowHue};
  d.help = t.help;
  d.separators = {{kHeadSeparator}, {f.prompt_row}};
  d.gaps = {{1, f.title_left, f.title_right}, {f.prompt_row, f.prompt_left, f.prompt_right}};
  // The title paint covers just the columns between the ends of its gap: 11 and 41 give 29
  // columns, 12 to 40.
  d.paints = {{1, f.title_left + 1, 1, f.title_right - f.title_left - 1, kTitleHue},
              {f.prompt_row, f.prompt_left + 1, 1, t.prompt_paint_cols, kPromptHue},
              {f.legend_top, 2, f.legend_rows, f.cols - 2, kPromptHue}};
  // Zero means no first-row paint. Both ends count, hence the + 1: 2 to 10 is 9 columns.
  if (t.first_row_from > 0)
    d.paints.push_back(
        {kListTop, t.first_row_from, 1, t.first_row_to - t.first_row_from + 1, kListHue});
  d.texts = {{1, t.title_col, t.title},
             {kHeadingRow, t.heading_col, t.heading},
             {f.prompt_row, t.prompt_col, t.prompt},
             {kLegendRow, t.legend_col, t.legend1},
             {kLegendRow + 1, t.legend_col, t.legend2}};
  screen::FieldDecl pass{.kind = screen::Kind::kPass, .row = kPassRow, .col = t.pass_col};
  screen::FieldDecl list{.kind = screen::Kind::kPoint,
                         .row = kListTop,
                         .col = t.bar_col,
                         .width = t.bar_width,
                         .hue = kBarHue,
                         .rows = f.list_rows,
                         .esc_target = 2};
  d.fields = {pass, pass, list};
  return d;
}

}  // namespace tables
