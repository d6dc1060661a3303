// MNUREPORTS, the report menu, and UPDFROM, the date prompt of the
// contacts-since-date report.
#include "data/globals.h"
#include "data/procedures.h"
#include "runtime/clock.h"
#include "runtime/printer/printer.h"
#include "runtime/screen/menu_screen.h"
#include "runtime/screen/turns.h"

namespace {

using screen::Kind;

// The menu field's selection text; kept between runs, blanked at each start.
// The menu finds its bar again from this text, comparing each item as the
// 32 characters would hold it, so the 33-character item 2 is found too.
Str<32> selection;

const screen::ScreenDecl kMenuScreen{
    .row = 4,
    .col = 16,
    .rows = 19,
    .cols = 50,
    .hue = 0x17,
    .help = "MNUREPOR",
    .separators = {{5, screen::Line::kSingle}, {15, screen::Line::kDouble}},
    .gaps = {{1, 17, 36}},
    // The items stand on 0x70; the bar shows that hue swapped.
    .paints = {{1, 18, 1, 18, 0x4E},
               {17, 3, 1, 43, 0x1E},
               {7, 12, 1, 29, 0x70},
               {9, 10, 1, 33, 0x70},
               {11, 11, 1, 32, 0x70},
               {13, 13, 1, 26, 0x70}},
    .texts =
        {
            {1, 19, "Agency Reporting"},
            {3, 4, "Harrowdale : Report Request Menu"},
            {17, 8, "F1=Help"},
            {17, 25, "Enter=Select Option"},
        },
    .fields =
        {
            {.kind = Kind::kPass, .row = 17, .col = 37},
            {.kind = Kind::kPass, .row = 17, .col = 37},
            {.kind = Kind::kMenu,
             .row = 17,
             .col = 37,
             .var = screen::var(selection),
             .hue = 0x70,
             .choices =
                 {
                     {7, 12, "Print Agency & Branch Details"},
                     {9, 10, "Print current Contact information"},
                     {11, 11, "Print Contacts from a given date"},
                     {13, 13, "Return to Main Agency Menu"},
                 }},
        },
};

const screen::ScreenDecl kFromScreen{
    .row = 6,
    .col = 16,
    .rows = 7,
    .cols = 54,
    .hue = 0x17,
    .frame_hue = 0x1F,
    .separators = {{5, screen::Line::kSingle}},
    .gaps = {{1, 11, 46}},
    .paints = {{1, 12, 1, 34, 0x4E}, {6, 2, 1, 52, 0x1E}},
    .texts =
        {
            {1, 13, "Print Contacts from a given date"},
            {3, 3, "Print all contacts with Agencies since :-"},
            {6, 3, "F1=Help"},
            {6, 19, "Please enter your selection date"},
        },
    .fields =
        {
            {.kind = Kind::kPass, .row = 6, .col = 45},
            {.kind = Kind::kEntry,
             .row = 3,
             .col = 45,
             .width = 8,
             .var = screen::var(FROMDATE),
             .options = screen::kInsert,
             .hue = 0x1F,
             .picture = screen::Picture::kDate},
            {.kind = Kind::kPass, .row = 3, .col = 53},
        },
};

// Each report is one printed document, named by its heading.
void agency_listing() {
  printer::begin_document("Agency / Branch Listing");
  RPTAGENCY();
  printer::end_document();
}
void current_contacts() {
  printer::begin_document("List of Current Contacts");
  RPTCURRENT();
  printer::end_document();
}
void contacts_since() {
  printer::begin_document("List of Agency Contacts");
  RPTCNTCTDATE();
  printer::end_document();
}

// Item 4, "Return to Main Agency Menu", has no action: it leaves the menu.
void (*const kItems[])() = {agency_listing, current_contacts, contacts_since, nullptr};

void opened() {
  selection.clear();
  TODAYDATE = rt::today();
}

}  // namespace

void MNUREPORTS() { screen::run_menu({&kMenuScreen, opened, kItems}); }

void UPDFROM() {
  screen::run_turns({.window = &kFromScreen,
                     .open =
                         [] {
                           screen::display();
                           return true;
                         },
                     .dispatch =
                         [](int done, int key) {
                           if (done == 1 && key == keys::kEsc) return screen::Next::kLeave;
                           if (done != 3) return screen::Next::kStay;
                           ACTIONCODE = kNoAction;
                           return screen::Next::kLeave;
                         }});
}
