// The five update forms as declared instances of the form engine, and
// INITCONTACT, the contact form's defaults.
//
// Every row-1 title bar is set into the top border between the junctions
// one column either side of its paint.
#include "data/globals.h"
#include "data/procedures.h"
#include "forms/form.h"

using forms::blanks;
using forms::copy;
using screen::ChoiceDecl;
using screen::DisplayDecl;
using screen::FieldDecl;
using screen::GapDecl;
using screen::Kind;
using screen::PaintDecl;
using screen::ScreenDecl;
using screen::SeparatorDecl;
using screen::TextDecl;
using screen::var;

namespace {

// A field's entry options are the rules its declaration in data/ gives it.
static_assert(unsigned{screen::kRequired} == unsigned{kRuleRequired} &&
              unsigned{screen::kUpper} == unsigned{kRuleUpper} &&
              unsigned{screen::kLeft} == unsigned{kRuleLeft});
// Limits a declared rule set to the three bits whose values the assertion above ties to the
// screen's options. The date and yes/no bits (8 and 16) have no such match and would switch on
// unrelated options if passed through: rules of 19 (16 + 2 + 1) give 19 & 7 = 3, required and
// capitals.
constexpr unsigned kEntryRules = kRuleRequired | kRuleUpper | kRuleLeft;

using forms::Cell;
using forms::form_fields;

// Builds an entry field straight from the record member it edits. The width is deduced from the
// member's type, so a field cannot be wider or narrower than its storage: AGY.AGENCYCODE, a
// Str<3>, gives width 3. The screens below are namespace-scope constants, so this and rules_of run
// during static initialisation and may rest only on data that is ready by then.
template <std::size_t N>
FieldDecl entry(int row, int col, Str<N>& v, const char* help = nullptr) {
  // The rules are found by the address of the member, so v must be part of a record buffer. For
  // any other variable rules_of returns 0 and the field would accept blanks and lower case as
  // typed.
  return {.kind = Kind::kEntry,
          .row = row,
          .col = col,
          .width = static_cast<int>(N),
          .var = var(v),
          .options = rules_of(v.c) & kEntryRules,
          .help = help};
}
// A one-character choice between Y and N, drawn to the right of the field's own cell. For
// CON.PRINT at column 52 the Y stands at column 55 and the N at 57, so a label or field placed
// after it on the same row must leave those columns free.
FieldDecl yes_no(int row, int col, Str<1>& v) {
  // No entry options are set here, unlike entry(): the value is picked from the two choices, so
  // the rules declared for the member are not consulted.
  return {.kind = Kind::kOption,
          .row = row,
          .col = col,
          .width = 1,
          .var = var(v),
          .choices = {ChoiceDecl{row, col + 3, "Y"}, ChoiceDecl{row, col + 5, "N"}}};
}
// The form's message line, 30 wide to match both FORMMESSAGE and the width the engine centres it
// to. It has to show FORMMESSAGE itself, because the engine redraws the line by that variable's
// address; a screen without this display would have nowhere to show a refusal.
DisplayDecl message(int row, int col) { return DisplayDecl{row, col, 30, var(FORMMESSAGE), 0x1e}; }

// ---------------------------------------------------------------------------
// Look-ups shared by the forms: each primes a look-up buffer from the form's
// code fields.

const forms::Probe kBranchAgency{{copy(AGY.AGENCYCODE, BRA.AGENCYCODE)}, &AGENCY, &AGENCYKEY};
// Copies run from the form's record to the look-up buffer, so probing overwrites the key in LOC
// and never the code being edited. The reverse copy happens only after a successful pick.
const forms::Probe kBranchLocation{
    {copy(LOC.LOCATIONCODE, BRA.LOCATIONCDE)}, &LOCATION, &LOCATIONKEY};
const forms::Probe kStaffAgency{{copy(AGY.AGENCYCODE, STA.AGENCYCODE)}, &AGENCY, &AGENCYKEY};
// The staff member's branch code is read against LOCATION by the code alone. The agency plays no
// part in this probe, so a match says that the location exists, not that the agency has a branch
// there.
const forms::Probe kStaffLocation{
    {copy(LOC.LOCATIONCODE, STA.BRANCHCODE)}, &LOCATION, &LOCATIONKEY};
const forms::Probe kContactAgency{{copy(AGY.AGENCYCODE, CON.AGENCYCODE)}, &AGENCY, &AGENCYKEY};
// Serves the name display only. The code typed in the contact's branch field is checked through
// kContactBranch, which also takes the agency into account.
const forms::Probe kContactLocation{
    {copy(LOC.LOCATIONCODE, CON.LOCATIONCODE)}, &LOCATION, &LOCATIONKEY};
// The order of the copies matters: the engine treats the last one as the form's own code field.
// With the location last, a branch picked in the lookup gives back its location code and leaves
// the contact's agency as typed.
const forms::Probe kContactBranch{
    {copy(BRA.AGENCYCODE, CON.AGENCYCODE), copy(BRA.LOCATIONCDE, CON.LOCATIONCODE)},
    &BRANCH,
    &BRANCHKEY};
// The initials must stay last, since the last copy supplies both the code tested for blank and the
// one a pick fills in. Agency and branch come from the contact, so the same initials under another
// branch do not match.
const forms::Probe kContactStaff{
    {copy(STA.AGENCYCODE, CON.AGENCYCODE), copy(STA.BRANCHCODE, CON.LOCATIONCODE),
     copy(STA.INITIALS, CON.STAFFCODE)},
    &STAFF,
    &STAFFKEY};

// When the typed code is not on file, the engine calls the enquiry with ACTIONCODE 4 and takes 0
// on return as a pick, copying AGY.AGENCYCODE back into BRA.AGENCYCODE. Any other outcome keeps
// the operator in the field.
const forms::CodeLookup kBranchAgencyCode{&kBranchAgency, ENQAGENCY};
const forms::CodeLookup kBranchLocationCode{&kBranchLocation, ENQLOCATION};
const forms::CodeLookup kStaffAgencyCode{&kStaffAgency, ENQAGENCY};
const forms::CodeLookup kStaffLocationCode{&kStaffLocation, ENQLOCATION};
const forms::CodeLookup kContactAgencyCode{&kContactAgency, ENQAGENCY};
// Without unmatched_pick, the pair of agency and location must name a branch when the contact is
// written. If the branch has gone by then, or the agency was changed after this field was
// completed, the write is refused and the operator is sent to the branch field.
const forms::CodeLookup kContactBranchCode{&kContactBranch, ENQBRANCH};
// A blank code passes both in the field and at the write, with no read of STAFF. A picked member
// of another branch brings only the initials, so the contact's agency, branch and initials may
// match no record; unmatched_pick makes the write accept that. Completing the field again still
// finds no match and offers the lookup once more.
const forms::CodeLookup kContactStaffCode{
    .probe = &kContactStaff, .enquiry = ENQSTAFF, .blank_allowed = true, .unmatched_pick = true};

// ---------------------------------------------------------------------------
// UPDAGENCY

const ScreenDecl kAgencyScreen{
    .row = 1,
    .col = 1,
    .rows = 12,
    .cols = 80,
    .hue = 0x17,
    .help = "UPDAGENC",
    .separators = {SeparatorDecl{3}, SeparatorDecl{9}},
    .gaps = {GapDecl{1, 30, 55}, GapDecl{9, 26, 60}},
    .paints = {PaintDecl{1, 31, 1, 24, 0x4e}, PaintDecl{10, 3, 2, 73, 0x1e}},
    .texts = {TextDecl{1, 32, "Maintain Agency Names"},
              TextDecl{2, 4, "Harrowdale : Update Agency General Details"},
              TextDecl{5, 4, "Agency        :"}, TextDecl{5, 25, "Name :"},
              TextDecl{7, 4, "Agency Rating :"},
              TextDecl{11, 12, "F1=Help          Esc = Abandon               ^Enter = Update"}},
    .displays = {message(9, 28)},
    .fields =
        form_fields(Cell{9, 58},
                    {entry(5, 20, AGY.AGENCYCODE, "AGENCYCO"),
                     entry(5, 32, AGY.AGENCYNAME, "AGENCYNA"), entry(7, 20, AGY.RATING, "RATING")},
                    Cell{7, 75})};

// The agency code is the whole key, so the duplicate check follows field 2 directly. The
// remembered branch and staff codes are blanked with it, as they may belong to a different agency
// and would otherwise be offered as defaults under this one. CHKAGENCY runs when a delete is
// opened and again inside the write's transaction, so it must bear being called twice.
const forms::FormDecl kAgencyForm{
    .screen = &kAgencyScreen,
    .file = &AGENCY,
    .key = &AGENCYKEY,
    .check = CHKAGENCY,
    .key_fields = {{.field = 2,
                    .completes_key = true,
                    .last_codes = {copy(LASTAGENCYCODE, AGY.AGENCYCODE), blanks(LASTLOCATIONCODE),
                                   blanks(LASTSTAFFCODE)}}}};

// ---------------------------------------------------------------------------
// UPDLOCATION

const ScreenDecl kLocationScreen{
    .row = 6,
    .col = 17,
    .rows = 11,
    .cols = 54,
    .hue = 0x17,
    .help = "UPDLOCAT",
    .separators = {SeparatorDecl{3}, SeparatorDecl{8}},
    .gaps = {GapDecl{1, 14, 39}, GapDecl{8, 12, 46}},
    .paints = {PaintDecl{1, 15, 1, 24, 0x4e}, PaintDecl{9, 2, 2, 52, 0x1e}},
    .texts = {TextDecl{1, 16, "Maintain Location Codes"},
              TextDecl{2, 3, "Harrowdale : Update a Location"}, TextDecl{5, 4, "Location:"},
              TextDecl{10, 5, "F1=Help   ESC=Abandon   ^Enter=Update & Return"}},
    .displays = {message(8, 14)},
    .fields = form_fields(Cell{8, 44}, {entry(5, 14, LOC.LOCATIONCODE), entry(5, 18, LOC.LOCATION)},
                          Cell{5, 38})};

// With no last_codes, editing a location leaves the remembered codes alone, and the next new
// branch, staff member or contact still starts from the codes used before.
const forms::FormDecl kLocationForm{.screen = &kLocationScreen,
                                    .file = &LOCATION,
                                    .key = &LOCATIONKEY,
                                    .check = CHKLOCATION,
                                    .key_fields = {{.field = 2, .completes_key = true}}};

// ---------------------------------------------------------------------------
// UPDBRANCH

const ScreenDecl kBranchScreen{
    .row = 1,
    .col = 1,
    .rows = 17,
    .cols = 80,
    .hue = 0x17,
    .help = "UPDBRANC",
    .separators = {SeparatorDecl{3}, SeparatorDecl{13}},
    .gaps = {GapDecl{1, 30, 55}, GapDecl{13, 26, 60}},
    .paints = {PaintDecl{1, 31, 1, 24, 0x4e}, PaintDecl{15, 6, 1, 67, 0x1e}},
    .texts = {TextDecl{1, 32, "Maintain Branch Names"},
              TextDecl{2, 3, "Harrowdale : Update Branch Details"}, TextDecl{5, 4, "Agency:"},
              TextDecl{5, 16, "Name:"}, TextDecl{6, 4, "Branch:"}, TextDecl{6, 16, "Name:"},
              TextDecl{6, 43, "Rating:"}, TextDecl{8, 4, "Tel   :"}, TextDecl{8, 42, "Address:"},
              TextDecl{9, 4, "FAX   :"},
              TextDecl{15, 10, "F1=Help             ESC=Abandon         ^Enter=Update & Return"}},
    .displays = {DisplayDecl{5, 22, 35, var(AGY.AGENCYNAME)},
                 DisplayDecl{6, 22, 20, var(LOC.LOCATION)}, message(13, 28)},
    .fields = form_fields(
        Cell{13, 58},
        {entry(5, 12, BRA.AGENCYCODE), entry(6, 12, BRA.LOCATIONCDE), entry(6, 50, BRA.RATING),
         entry(8, 12, BRA.TELEPHONE), entry(8, 50, BRA.ADDRESS1), entry(9, 12, BRA.FAXNO),
         entry(9, 50, BRA.ADDRESS2), entry(10, 50, BRA.ADDRESS3), entry(11, 50, BRA.ADDRESS4)},
        Cell{11, 70})};

// The engine applies add_defaults before primes, so the look-up buffers receive the defaulted
// codes of a new branch. Field numbers count from the first marker as 1, making the agency 2 and
// the location 3; adding or moving a data field on the screen means renumbering here. The key is
// complete only at field 3, where both parts are known. Each name's variable must also be one of
// the screen's displays, since it is redrawn by address.
const forms::FormDecl kBranchForm{
    .screen = &kBranchScreen,
    .file = &BRANCH,
    .key = &BRANCHKEY,
    .add_defaults = {copy(BRA.AGENCYCODE, LASTAGENCYCODE), copy(BRA.LOCATIONCDE, LASTLOCATIONCODE)},
    .primes = {copy(AGY.AGENCYCODE, BRA.AGENCYCODE), copy(LOC.LOCATIONCODE, BRA.LOCATIONCDE)},
    .check = CHKBRANCH,
    .names = {{&kBranchAgency, AGY.AGENCYNAME.c}, {&kBranchLocation, LOC.LOCATION.c}},
    .key_fields = {
        {.field = 2, .lookup = &kBranchAgencyCode},
        {.field = 3,
         .lookup = &kBranchLocationCode,
         .completes_key = true,
         .last_codes = {copy(LASTAGENCYCODE, BRA.AGENCYCODE),
                        copy(LASTLOCATIONCODE, BRA.LOCATIONCDE), blanks(LASTSTAFFCODE)}}}};

// ---------------------------------------------------------------------------
// UPDSTAFF

const ScreenDecl kStaffScreen{
    .row = 6,
    .col = 17,
    .rows = 16,
    .cols = 54,
    .hue = 0x17,
    .help = "UPDSTAFF",
    .separators = {SeparatorDecl{3}, SeparatorDecl{13}},
    .gaps = {GapDecl{1, 14, 41}, GapDecl{13, 12, 46}},
    .paints = {PaintDecl{1, 15, 1, 26, 0x4e}, PaintDecl{14, 2, 2, 52, 0x1e}},
    .texts = {TextDecl{1, 16, "Maintain Staff by Branch"},
              TextDecl{2, 3, "Harrowdale : Update Staff Details"}, TextDecl{5, 4, "Agency  :"},
              TextDecl{6, 4, "Branch  :"}, TextDecl{8, 4, "Initials:"},
              TextDecl{10, 4, "Comments:"},
              TextDecl{15, 5, "F1=Help    ESC=Abandon    ^Enter=Update & Return"}},
    .displays = {DisplayDecl{5, 18, 35, var(AGY.AGENCYNAME)},
                 DisplayDecl{6, 18, 20, var(LOC.LOCATION)}, message(13, 14)},
    .fields = form_fields(
        Cell{13, 44},
        {entry(5, 14, STA.AGENCYCODE), entry(6, 14, STA.BRANCHCODE), entry(8, 14, STA.INITIALS),
         entry(8, 18, STA.STAFFNAME), entry(10, 14, STA.RATING)},
        Cell{10, 44})};

// The initials have no lookup because this form defines them rather than refers to them. They
// complete the key of agency, branch and initials, so the duplicate check waits for field 4. They
// are remembered in LASTSTAFFCODE for the contact form, but a new staff record is not given them
// as a default: that would start it on a key just used.
const forms::FormDecl kStaffForm{
    .screen = &kStaffScreen,
    .file = &STAFF,
    .key = &STAFFKEY,
    .add_defaults = {copy(STA.AGENCYCODE, LASTAGENCYCODE), copy(STA.BRANCHCODE, LASTLOCATIONCODE)},
    .primes = {copy(AGY.AGENCYCODE, STA.AGENCYCODE), copy(LOC.LOCATIONCODE, STA.BRANCHCODE)},
    .check = CHKSTAFF,
    .names = {{&kStaffAgency, AGY.AGENCYNAME.c}, {&kStaffLocation, LOC.LOCATION.c}},
    .key_fields = {{.field = 2, .lookup = &kStaffAgencyCode},
                   {.field = 3, .lookup = &kStaffLocationCode},
                   {.field = 4,
                    .completes_key = true,
                    .last_codes = {copy(LASTAGENCYCODE, STA.AGENCYCODE),
                                   copy(LASTLOCATIONCODE, STA.BRANCHCODE),
                                   copy(LASTSTAFFCODE, STA.INITIALS)}}}};

// ---------------------------------------------------------------------------
// UPDCONTACT

const ScreenDecl kContactScreen{
    .row = 1,
    .col = 1,
    .rows = 25,
    .cols = 80,
    .hue = 0x17,
    .help = "UPDCONTA",
    .separators = {SeparatorDecl{3}, SeparatorDecl{11}, SeparatorDecl{22}},
    .gaps = {GapDecl{1, 30, 57}, GapDecl{11, 21, 66}, GapDecl{22, 26, 60}},
    .paints = {PaintDecl{1, 31, 1, 26, 0x4e}, PaintDecl{11, 22, 1, 44, 0x4e},
               PaintDecl{23, 2, 2, 78, 0x1e}},
    .texts = {TextDecl{1, 32, "Maintain Contact Details"},
              TextDecl{2, 4, "Harrowdale : Update an Agency Contact"}, TextDecl{5, 4, "Agency:"},
              TextDecl{5, 25, "Name :"}, TextDecl{6, 4, "Branch:"}, TextDecl{6, 25, "Name :"},
              TextDecl{6, 55, "Tel :"}, TextDecl{7, 4, "Contact Initials:"},
              TextDecl{7, 25, "Name :"}, TextDecl{9, 4, "Contact Date  :"},
              TextDecl{9, 32, "Include in Report :"}, TextDecl{9, 61, "Current? :"},
              TextDecl{10, 4, "Concise Detail:"},
              TextDecl{11, 23, "Contact Details (13 Rows of 78 Characters)"},
              TextDecl{24, 11, "F1=Help          ESC=Abandon         ^Enter=Update & Return"}},
    .displays = {DisplayDecl{5, 32, 35, var(AGY.AGENCYNAME)},
                 DisplayDecl{6, 32, 20, var(LOC.LOCATION)},
                 DisplayDecl{6, 61, 12, var(BRA.TELEPHONE)},
                 DisplayDecl{7, 32, 30, var(STA.STAFFNAME)}, message(22, 28)},
    .fields = form_fields(
        Cell{22, 58},
        {entry(5, 12, CON.AGENCYCODE), entry(6, 12, CON.LOCATIONCODE), entry(7, 22, CON.STAFFCODE),
         FieldDecl{.kind = Kind::kEntry,
                   .row = 9,
                   .col = 20,
                   .width = 8,
                   .var = var(CON.CNTCTDATE),
                   .options = (rules_of(&CON.CNTCTDATE) & kEntryRules) | screen::kInsert,
                   .picture = screen::Picture::kDate},
         yes_no(9, 52, CON.PRINT), yes_no(9, 72, CON.NOTIFY), entry(10, 20, CON.INFO),
         FieldDecl{.kind = Kind::kTextBox,
                   .row = 12,
                   .col = 2,
                   .width = 78,
                   .var = var(CON.MEMO.c, static_cast<std::uint16_t>(CON.MEMO.size)),
                   .rows = 10,
                   .lines = 13}},
        Cell{12, 80})};

// INITCONTACT takes the place of add_defaults and primes. No delete check is given, so a delete
// needs just the confirmation at the pause. The date in field 5 completes the key of agency,
// branch and date; the staff code is remembered there too, though it is not part of the key.
const forms::FormDecl kContactForm{
    .screen = &kContactScreen,
    .file = &CONTACT,
    .key = &CONTACTKEY,
    .defaults = INITCONTACT,
    .names = {{&kContactAgency, AGY.AGENCYNAME.c},
              {&kContactLocation, LOC.LOCATION.c},
              {&kContactBranch, BRA.TELEPHONE.c},
              {&kContactStaff, STA.STAFFNAME.c}},
    .key_fields = {{.field = 2, .lookup = &kContactAgencyCode},
                   {.field = 3, .lookup = &kContactBranchCode},
                   {.field = 4, .lookup = &kContactStaffCode},
                   {.field = 5,
                    .completes_key = true,
                    .last_codes = {copy(LASTAGENCYCODE, CON.AGENCYCODE),
                                   copy(LASTLOCATIONCODE, CON.LOCATIONCODE),
                                   copy(LASTSTAFFCODE, CON.STAFFCODE)}}}};

}  // namespace

// Like the other four entry points, expects ACTIONCODE to hold 1, 2 or 3 and, for a change or
// delete, the wanted record to be current in its file, because the engine holds and writes that
// one. ACTIONCODE is 0 afterwards only if the write succeeded.
void UPDAGENCY() { forms::run(kAgencyForm); }
void UPDLOCATION() { forms::run(kLocationForm); }
void UPDBRANCH() { forms::run(kBranchForm); }
void UPDSTAFF() { forms::run(kStaffForm); }
void UPDCONTACT() { forms::run(kContactForm); }

// Called by the engine after the record is held and before the screen is first shown, and again
// when a refused change has made it read the record afresh. It must therefore be harmless to
// repeat on a record already on file.
void INITCONTACT() {
  // Restricted to an add, because on a change or delete these assignments would replace the key
  // and staff code of the stored record in the buffer.
  if (ACTIONCODE == kAdd) {
    CON.AGENCYCODE = LASTAGENCYCODE;
    CON.LOCATIONCODE = LASTLOCATIONCODE;
    CON.CNTCTDATE = TODAYDATE;
    // May be blank, for instance after an agency or branch was the last thing edited; the staff
    // field accepts that.
    CON.STAFFCODE = LASTSTAFFCODE;
  }
  // Done for every action, and after the block above so that a new contact's defaulted codes are
  // the ones copied. STA.INITIALS is not set here; the staff probe fills it when the names are
  // first shown.
  BRA.LOCATIONCDE = CON.LOCATIONCODE;
  BRA.AGENCYCODE = CON.AGENCYCODE;
  STA.AGENCYCODE = CON.AGENCYCODE;
  STA.BRANCHCODE = CON.LOCATIONCODE;
}
