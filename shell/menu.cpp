// The main menu: the screen the operator returns to between all other work.
#include "data/globals.h"
#include "data/procedures.h"
#include "runtime/clock.h"
#include "runtime/screen/menu_screen.h"

namespace {
using namespace screen;

Str<32> MENUCHOICE;  // the menu field's value: text of the chosen choice

const ScreenDecl kMenu{
    .row = 2,
    .col = 10,
    .rows = 22,
    .cols = 63,
    .hue = 0x17,
    .separators = {{5, Line::kSingle}, {20, Line::kSingle}},
    .paints = {{7, 14, 1, 38, 0x70},
               {9, 14, 3, 38, 0x70},
               {13, 20, 2, 26, 0x70},
               {16, 26, 1, 14, 0x70},
               {18, 26, 1, 15, 0x70}},
    .texts = {{1, 24, " Agency Logging ", 0x4e},
              {3, 6, "Harrowdale : Main Menu"},
              {5, 27, " Main Menu ", 0x4e}},
    .fields = {{.kind = Kind::kPass, .row = 5, .col = 37},
               {.kind = Kind::kPass, .row = 5, .col = 37},
               {.kind = Kind::kMenu,
                .row = 7,
                .col = 15,
                .width = 32,
                .var = var(MENUCHOICE),
                .hue = 0x70,
                .choices = {{7, 15, "List current contacts with Agencies"},
                            {9, 19, "Log a contact with an Agency"},
                            {10, 15, "Set up general details for an Agency"},
                            {11, 15, "Set up Branch details for an Agency"},
                            {13, 21, "Maintain Location Codes"},
                            {14, 21, "Maintain Staff by Branch"},
                            {16, 26, "Log Off System"},
                            {18, 26, "Produce Reports"}}}},
};

// "Log Off System" has no action: it leaves the menu, which ends the program.
void (*const kActions[])() = {TBLNOTIFY,   TBLCONTACT, TBLAGENCY, TBLBRANCH,
                              TBLLOCATION, TBLSTAFF,   nullptr,   MNUREPORTS};

void opened() {
  MENUCHOICE.clear();
  TODAYDATE = rt::today();
}
}  // namespace

void MENU() { run_menu({&kMenu, opened, kActions}); }
