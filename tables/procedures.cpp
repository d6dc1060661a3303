// The ten browse tables and lookups: each procedure is the browse engine run
// on its declaration. Lookups show the same list fields as the browse table
// of their file, so the columns are declared once per file.
#include "data/procedures.h"

#include "data/globals.h"
#include "tables/browse.h"

using screen::var;
using tables::Column;
using tables::kNarrowFrame;
using tables::kWideFrame;
using tables::list_window;
using tables::Mode;
using tables::TableDecl;

namespace {

// Columns count from the window's left edge: with the narrow window at screen column 16, column 4
// is drawn at screen column 19. The engine blanks and scrolls only the list area, so a column has
// to lie within it. The true marks a key field, which the engine copies back from a page entry
// before it positions the file there again.
std::vector<Column> agency_columns() {
  return {{4, var(AGY.AGENCYCODE), true}, {10, var(AGY.AGENCYNAME)}};
}
// The third column lies in the LOCATION record, not in the branch's. It is right only when the
// table also sets look_up to location_name(), which fills that buffer before the columns are
// copied into an entry.
std::vector<Column> branch_columns() {
  return {
      {10, var(BRA.AGENCYCODE), true}, {16, var(BRA.LOCATIONCDE), true}, {22, var(LOC.LOCATION)}};
}
std::vector<Column> location_columns() {
  return {{10, var(LOC.LOCATIONCODE), true}, {17, var(LOC.LOCATION)}};
}
// The first three fields together are copied back to find a row's place again; the name is for
// display only.
std::vector<Column> staff_columns() {
  return {{3, var(STA.AGENCYCODE), true},
          {9, var(STA.BRANCHCODE), true},
          {14, var(STA.INITIALS), true},
          {19, var(STA.STAFFNAME)}};
}
// A column whose variable is a date is held in the entry as its raw Long and turned into a picture
// only when the row is drawn. The staff code and the text are not marked as keys, so after a
// reposition their buffers do not come from the page entry.
std::vector<Column> contact_columns() {
  return {{2, var(CON.AGENCYCODE), true},
          {6, var(CON.LOCATIONCODE), true},
          {9, var(CON.CNTCTDATE), true},
          {18, var(CON.STAFFCODE)},
          {21, var(CON.INFO)}};
}
// The branch's name is its location's.
tables::LookUp location_name() {
  // The order is file, key, source, target: the branch's location code is copied into the LOCATION
  // key field and that record is read. A branch whose location is missing is still listed, with a
  // blank name. Each entry filled overwrites the LOCATION buffer, so afterwards it holds the last
  // row looked up, not necessarily the one under the bar.
  return {&LOCATION, LOCATIONKEY, var(BRA.LOCATIONCDE), var(LOC.LOCATIONCODE)};
}

// The prompt, legend and pass-through fields of the four maintenance tables.
tables::ListTexts maintenance(tables::ListTexts t) {
  // These assignments replace whatever the caller put in the same members; help, title, heading,
  // first row and bar stay the caller's. t is a copy, so the caller's own texts do not change.
  t.prompt = "Please select item for update";
  t.prompt_col = 11;
  t.prompt_paint_cols = 30;
  t.legend1 = "F1 =Help    ESC=Return  Enter=Select   Ins=Add";
  t.legend2 = "Del=Delete  Pg =PageUp  PgDn =PageDown";
  t.legend_col = 3;
  t.pass_col = 41;
  return t;
}

// The two contact tables differ only in help topic, texts and filter.
TableDecl contact_table(tables::ListTexts t, int filter) {
  // The first-row paint is not set here or by the two callers, so it stays 0 and no first list row
  // is painted. The bar covers columns 2 to 79 (2 + 78 - 1).
  t.title_col = 29;
  t.prompt = "Please Select Item for update";
  t.prompt_col = 27;
  t.prompt_paint_cols = 30;
  t.legend1 = "F1  = Help        ESC  = Return      Enter = Select        Ins=Add";
  t.legend2 = "Del = Delete      PgUp = PageUp      PgDn  = PageDown";
  t.legend_col = 7;
  t.bar_col = 2;
  t.bar_width = 78;
  t.pass_col = 54;
  // The texts must be complete before this point, because list_window() builds the window from
  // them. A filter of -1 means none: the fill steps use the store's filter only from 0 up.
  return {.file = &CONTACT,
          .key = CONTACTKEY,
          .screen = list_window(kWideFrame, t),
          .columns = contact_columns(),
          .form = UPDCONTACT,
          .filter = filter};
}

}  // namespace

// Ins, Enter and Del set ACTIONCODE to add, change or delete and call the form. The form must
// leave it at 0 when its work is done: only then is the page read again, except that an empty list
// is always refilled. With the mode left at kMaintain the engine calls form without a null test,
// so a maintenance table has to name one.
void TBLAGENCY() {
  // Built on the first call and shared by later ones. That works because the columns point at the
  // global record buffers and hold no values, and because the engine binds the bar to its own copy
  // of the window. No position is remembered: each call starts again at the first page.
  static const TableDecl kTable{
      .file = &AGENCY,
      .key = AGENCYKEY,
      .screen = list_window(kNarrowFrame, maintenance({.help = "TBLAGENC",
                                                       .title = "List of Agency Name Details",
                                                       .title_col = 13,
                                                       .heading = "Harrowdale : Table of Agencies",
                                                       .heading_col = 3,
                                                       .first_row_from = 4,
                                                       .first_row_to = 10,
                                                       .bar_col = 3,
                                                       .bar_width = 43})),
      .columns = agency_columns(),
      .form = UPDAGENCY};
  tables::run_table(kTable);
}

// Location names are copied into the page as rows are filled, so a row shows the name as it was
// then until it is filled again.
void TBLBRANCH() {
  static const TableDecl kTable{
      .file = &BRANCH,
      .key = BRANCHKEY,
      .screen = list_window(kNarrowFrame, maintenance({.help = "TBLBRANC",
                                                       .title = "List of Branch Details",
                                                       .title_col = 16,
                                                       .heading = "Harrowdale : Table of Branches",
                                                       .heading_col = 4,
                                                       .first_row_from = 4,
                                                       .first_row_to = 25,
                                                       .bar_col = 9,
                                                       .bar_width = 34})),
      .columns = branch_columns(),
      .form = UPDBRANCH,
      .look_up = location_name()};
  tables::run_table(kTable);
}

// The name is in the record listed, so no look_up is needed.
void TBLLOCATION() {
  static const TableDecl kTable{
      .file = &LOCATION,
      .key = LOCATIONKEY,
      .screen = list_window(kNarrowFrame, maintenance({.help = "TBLLOCAT",
                                                       .title = "List of Location Details",
                                                       .title_col = 15,
                                                       .heading = "Harrowdale : Table of Locations",
                                                       .heading_col = 4,
                                                       .first_row_from = 4,
                                                       .first_row_to = 25,
                                                       .bar_col = 9,
                                                       .bar_width = 29})),
      .columns = location_columns(),
      .form = UPDLOCATION};
  tables::run_table(kTable);
}

// Without a range this lists the staff of every agency in STAFFKEY order; ENQSTAFF shows the same
// columns for one agency. The bar covers columns 2 to 49, just inside the 50-column window.
void TBLSTAFF() {
  static const TableDecl kTable{
      .file = &STAFF,
      .key = STAFFKEY,
      .screen =
          list_window(kNarrowFrame, maintenance({.help = "TBLSTAFF",
                                                 .title = "List of Staff Details",
                                                 .title_col = 16,
                                                 .heading = "Harrowdale:Table of Staff by Branch",
                                                 .heading_col = 3,
                                                 .first_row_from = 3,
                                                 .first_row_to = 25,
                                                 .bar_col = 2,
                                                 .bar_width = 48})),
      .columns = staff_columns(),
      .form = UPDSTAFF};
  tables::run_table(kTable);
}

void TBLCONTACT() {
  static const TableDecl kTable = contact_table({.help = "TBLCONTA",
                                                 .title = "List of Agency Contacts",
                                                 .heading = "Harrowdale : Table of Contacts",
                                                 .heading_col = 3},
                                                -1);
  tables::run_table(kTable);
}

// Only the contacts marked current ("Y" in CON:NOTIFY), through the store's
// filter so that the unmarked ones cost nothing to pass over.
void TBLNOTIFY() {
  // When a change takes the mark off a contact, the page is built again from that record, the
  // filter passes over it and the next marked contact becomes the top row, provided enough follow
  // to fill the page.
  static const TableDecl kTable =
      contact_table({.help = "TBLNOTIF",
                     .title = "List of Current Contacts",
                     .heading = "Harrowdale : Table of latest Agency Contacts",
                     .heading_col = 4},
                    kNotifyFilter);
  tables::run_table(kTable);
}

// Opens at the file's current record or, when there is none, at the agency code in the AGENCY
// buffer. Enter leaves the picked record in that buffer and ACTIONCODE at 0; leaving by Esc puts
// ACTIONCODE back as it was. A caller must therefore set it to something other than 0 first to
// tell the two apart.
void ENQAGENCY() {
  static const TableDecl kTable{
      .file = &AGENCY,
      .key = AGENCYKEY,
      .screen = list_window(kNarrowFrame, {.help = "ENQAGENC",
                                           .title = "List of Agency Name Details",
                                           .title_col = 13,
                                           .heading = "Harrowdale : Agency Selection",
                                           .heading_col = 4,
                                           .prompt = "Please select agency required",
                                           .prompt_col = 11,
                                           .prompt_paint_cols = 30,
                                           .legend1 = "ESC  = Return             Enter = Select",
                                           .legend2 = "PgUp = PageUp             PgDn  = PageDown",
                                           .legend_col = 5,
                                           .first_row_from = 4,
                                           .first_row_to = 10,
                                           .bar_col = 3,
                                           .bar_width = 43,
                                           .pass_col = 37}),
      .columns = agency_columns(),
      .mode = Mode::kSelect};
  tables::run_table(kTable);
}

// The prompt has 31 characters, more than in the other lookups, so it starts at column 10 and its
// paint is 31 wide.
void ENQLOCATION() {
  static const TableDecl kTable{
      .file = &LOCATION,
      .key = LOCATIONKEY,
      .screen = list_window(kNarrowFrame, {.help = "ENQLOCAT",
                                           .title = "List of Location Details",
                                           .title_col = 15,
                                           .heading = "Harrowdale : Location Selection",
                                           .heading_col = 4,
                                           .prompt = "Please select location required",
                                           .prompt_col = 10,
                                           .prompt_paint_cols = 31,
                                           .legend1 = "ESC  = Return              Enter = Select",
                                           .legend2 = "PgUp = PageUp              PgDn  = PageDown",
                                           .legend_col = 5,
                                           .first_row_from = 4,
                                           .first_row_to = 25,
                                           .bar_col = 9,
                                           .bar_width = 29,
                                           .pass_col = 37}),
      .columns = location_columns(),
      .mode = Mode::kSelect};
  tables::run_table(kTable);
}

// The branches of the contact's agency.
void ENQBRANCH() {
  // The contact's agency code is copied in once at the start, so it must be set before the call.
  // The list is not filled until the first pass-through field is completed. An agency with no
  // branches gives an empty list, and the lookup then ends with ACTIONCODE unchanged.
  static const TableDecl kTable{
      .file = &BRANCH,
      .key = BRANCHKEY,
      .screen = list_window(kNarrowFrame, {.help = "ENQBRANC",
                                           .title = "Select  Branch Details",
                                           .title_col = 14,
                                           .heading = "Harrowdale : Select a Branch",
                                           .heading_col = 4,
                                           .prompt = "Please select item for update",
                                           .prompt_col = 11,
                                           .prompt_paint_cols = 30,
                                           .legend1 = "ESC  = Return      Enter = Select",
                                           .legend2 = "PgUp = PageUp      PgDn  = PageDown",
                                           .legend_col = 7,
                                           .first_row_from = 4,
                                           .first_row_to = 25,
                                           .bar_col = 9,
                                           .bar_width = 34,
                                           .pass_col = 39}),
      .columns = branch_columns(),
      .mode = Mode::kSelect,
      .range = {{var(BRA.AGENCYCODE), var(CON.AGENCYCODE)}},
      .look_up = location_name()};
  tables::run_table(kTable);
}

// The staff of the contact's agency, opened at the contact's branch.
void ENQSTAFF() {
  // Only the first range field limits the list. The branch code is just a starting value, so staff
  // of the agency's other branches can be reached by scrolling; swapping the two would make the
  // branch the limit. Near the end the page is filled backwards: with 20 staff, 16 rows and the
  // opening at the 10th, only 11 remain, so the page shows the 5th to the 20th with the bar on row
  // 6.
  static const TableDecl kTable{
      .file = &STAFF,
      .key = STAFFKEY,
      .screen =
          list_window(kNarrowFrame, {.help = "ENQSTAFF",
                                     .title = "List of Staff Details",
                                     .title_col = 16,
                                     .heading = "Harrowdale : Staff Selection",
                                     .heading_col = 3,
                                     .prompt = "Please select staff required",
                                     .prompt_col = 11,
                                     .prompt_paint_cols = 30,
                                     .legend1 = "ESC  = Return               Enter = Select",
                                     .legend2 = "PgUp = PageUp               PgDn  = PageDown",
                                     .legend_col = 4,
                                     .first_row_from = 3,
                                     .first_row_to = 25,
                                     .bar_col = 2,
                                     .bar_width = 48,
                                     .pass_col = 36}),
      .columns = staff_columns(),
      .mode = Mode::kSelect,
      .range = {{var(STA.AGENCYCODE), var(CON.AGENCYCODE)},
                {var(STA.BRANCHCODE), var(CON.LOCATIONCODE)}}};
  tables::run_table(kTable);
}
