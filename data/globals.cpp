/*
 * Holds the one buffer each data file's records pass through, and the tables that describe those
 * buffers to the rest of the program. A column table gives each field's place and entry rules; a
 * file declaration takes its fields from there and adds the key; a store::File ties the
 * declaration to its buffer, and kDataFiles gathers it all by file. Because the buffers are
 * shared, reading a record replaces what the last read left there. The definitions must keep their
 * order: objects in one source file are built from top to bottom, and each step uses the one
 * before.
 */
#include "data/globals.h"

#include <iterator>
#include <vector>

using store::FieldDecl;
using store::FieldType;
using store::FileDecl;

// One row of a column table for a text field. The prefix and the member name make the label, so
// "AGY" and AGENCYCODE give "AGY:AGENCYCODE"; offset and size come from the struct and follow it
// when a member is moved or widened.
#define STRF(rec, prefix, f, rules)                                                            \
  ColumnDecl {                                                                                 \
    FieldDecl{prefix ":" #f, FieldType::kString, static_cast<std::uint16_t>(offsetof(rec, f)), \
              static_cast<std::uint16_t>(sizeof(rec::f))},                                     \
        rules                                                                                  \
  }
// As STRF for a number, but the size is written out, so the member must take four bytes.
#define LONGF(rec, prefix, f, rules)                                                             \
  ColumnDecl {                                                                                   \
    FieldDecl{prefix ":" #f, FieldType::kLong, static_cast<std::uint16_t>(offsetof(rec, f)), 4}, \
        rules                                                                                    \
  }

namespace {
// The rules are bits, joined with | in the rows below.
constexpr unsigned kReq = kRuleRequired;
constexpr unsigned kUp = kRuleUpper;
constexpr unsigned kLeft = kRuleLeft;

// The rules are those of the fields on the update forms.
const ColumnDecl kAgencyColumns[] = {STRF(AgencyRecord, "AGY", AGENCYCODE, kReq | kUp | kLeft),
                                     STRF(AgencyRecord, "AGY", AGENCYNAME, kReq | kLeft),
                                     STRF(AgencyRecord, "AGY", RATING, kLeft)};
// Keys and kReferences name columns by their position here, counted from 0: LOCATIONCDE is 0,
// AGENCYCODE 1. A row put in or moved shifts those numbers, which must then be changed too.
const ColumnDecl kBranchColumns[] = {STRF(BranchRecord, "BRA", LOCATIONCDE, kUp | kLeft),
                                     STRF(BranchRecord, "BRA", AGENCYCODE, kUp | kLeft),
                                     STRF(BranchRecord, "BRA", RATING, kUp | kLeft),
                                     STRF(BranchRecord, "BRA", ADDRESS1, kReq | kLeft),
                                     STRF(BranchRecord, "BRA", ADDRESS2, kLeft),
                                     STRF(BranchRecord, "BRA", ADDRESS3, kLeft),
                                     STRF(BranchRecord, "BRA", ADDRESS4, kLeft),
                                     STRF(BranchRecord, "BRA", TELEPHONE, kLeft),
                                     STRF(BranchRecord, "BRA", FAXNO, kLeft)};
const ColumnDecl kStaffColumns[] = {STRF(StaffRecord, "STA", INITIALS, kReq | kUp | kLeft),
                                    STRF(StaffRecord, "STA", AGENCYCODE, kUp | kLeft),
                                    STRF(StaffRecord, "STA", BRANCHCODE, kUp | kLeft),
                                    STRF(StaffRecord, "STA", STAFFNAME, kReq | kLeft),
                                    STRF(StaffRecord, "STA", RATING, kUp | kLeft)};
// MEMO has no row: it reaches CONTACT and kDataFiles by a pointer of its own.
const ColumnDecl kContactColumns[] = {STRF(ContactRecord, "CON", AGENCYCODE, kUp | kLeft),
                                      STRF(ContactRecord, "CON", LOCATIONCODE, kUp | kLeft),
                                      STRF(ContactRecord, "CON", STAFFCODE, kUp | kLeft),
                                      LONGF(ContactRecord, "CON", CNTCTDATE, kReq | kRuleDate),
                                      STRF(ContactRecord, "CON", INFO, kReq | kLeft),
                                      STRF(ContactRecord, "CON", NOTIFY, kRuleYesNo),
                                      STRF(ContactRecord, "CON", PRINT, kRuleYesNo)};
const ColumnDecl kLocationColumns[] = {
    STRF(LocationRecord, "LOC", LOCATIONCODE, kReq | kUp | kLeft),
    STRF(LocationRecord, "LOC", LOCATION, kReq | kLeft)};

// Copies the field half of each row and leaves the rules behind. N is deduced from the array, so
// the count cannot differ from the table.
template <std::size_t N>
std::vector<FieldDecl> fields_of(const ColumnDecl (&columns)[N]) {
  std::vector<FieldDecl> out;
  for (const ColumnDecl& c : columns) out.push_back(c.field);
  return out;
}

const FileDecl kAgencyDecl{"AGENCY",        "AGENCY.DAT", 93, fields_of(kAgencyColumns),
                           "AGY:AGENCYKEY", {0}};

// Key {1, 0} is agency, then location, so walking BRANCHKEY meets an agency's branches together;
// neglected_branches relies on that to hand them on as one list.
const FileDecl kBranchDecl{"BRANCH",        "BRANCH.DAT", 139, fields_of(kBranchColumns),
                           "BRA:BRANCHKEY", {1, 0}};

// Key {1, 2, 0} is agency, branch, initials.
const FileDecl kStaffDecl{"STAFF",        "STAFF.DAT", 67, fields_of(kStaffColumns),
                          "STA:STAFFKEY", {1, 2, 0}};

// Key {0, 1, 3} is agency, location, date. With the date last, last_contact can set it to
// INT32_MAX and step back once to the newest contact of a branch. The 5 beside NOTIFY is its
// position in kContactColumns.
const FileDecl kContactDecl{"CONTACT",        "CONTACT.DAT", 72,   fields_of(kContactColumns),
                            "CON:CONTACTKEY", {0, 1, 3},     1014, {{"NOTIFY", 5, 'Y'}}};

const FileDecl kLocationDecl{
    "LOCATION", "LOCATION.DAT", 22, fields_of(kLocationColumns), "LOC:LOCATIONKEY", {0}};
}  // namespace

// Callers fill the key fields here before a lookup and find the record here after it.
AgencyRecord AGY;
BranchRecord BRA;
StaffRecord STA;
ContactRecord CON;
LocationRecord LOC;

store::File AGENCY(kAgencyDecl, &AGY);
store::File BRANCH(kBranchDecl, &BRA);
store::File STAFF(kStaffDecl, &STA);
store::File CONTACT(kContactDecl, &CON, CON.MEMO.c);
store::File LOCATION(kLocationDecl, &LOC);
store::Key AGENCYKEY{&AGENCY};
store::Key BRANCHKEY{&BRANCH};
store::Key STAFFKEY{&STAFF};
store::Key CONTACTKEY{&CONTACT};
store::Key LOCATIONKEY{&LOCATION};

#define COLUMNS(c) c, static_cast<int>(std::size(c))
// The order is relied on: kReferences and the verbs pick files by index, as run_stale does with 0,
// 1, 3 and 4, so a new file belongs at the end.
const DataFile kDataFiles[kFileCount] = {
    {"AGENCY", &AGENCY, &AGY, COLUMNS(kAgencyColumns)},
    {"BRANCH", &BRANCH, &BRA, COLUMNS(kBranchColumns)},
    {"STAFF", &STAFF, &STA, COLUMNS(kStaffColumns)},
    {"CONTACT", &CONTACT, &CON, COLUMNS(kContactColumns), "MEMO", CON.MEMO.c},
    {"LOCATION", &LOCATION, &LOC, COLUMNS(kLocationColumns)}};

unsigned rules_of(const void* field) {
  const auto* p = static_cast<const unsigned char*>(field);
  for (const DataFile& f : kDataFiles)
    for (int c = 0; c < f.column_count; ++c)
      if (p == static_cast<const unsigned char*>(f.record) + f.columns[c].field.offset)
        return f.columns[c].rules;
  return 0;
}

// Field indices are those of the column tables above.
const Reference kReferences[6] = {
    {&kDataFiles[1], &kDataFiles[0], {1}, 1, -1},        // branch -> agency
    {&kDataFiles[1], &kDataFiles[4], {0}, 1, -1},        // branch -> location
    {&kDataFiles[2], &kDataFiles[1], {1, 2}, 2, -1},     // staff -> branch
    {&kDataFiles[3], &kDataFiles[0], {0}, 1, -1},        // contact -> agency
    {&kDataFiles[3], &kDataFiles[1], {0, 1}, 2, -1},     // contact -> branch
    {&kDataFiles[3], &kDataFiles[2], {0, 1, 2}, 3, 2}};  // contact -> staff, when named

std::int16_t ACTIONCODE = 0;
Str<30> FORMMESSAGE;
Long TODAYDATE;
Long FROMDATE;
std::int16_t LINENUMBER = 0;
std::int16_t PAGENUMBER = 0;
Str<1> DELETEBLOCKED;
Str<50> INTEGRITYMESSAGE;
std::string INTEGRITYTEXT;
Str<3> LASTAGENCYCODE;
Str<2> LASTLOCATIONCODE;
Str<2> LASTSTAFFCODE;

// Assigns to the buffers in place, so the pointers to them in the File objects and kDataFiles
// still hold. Files and keys are not touched. A variable added above needs a line here, or its
// value outlives the reset.
void reset_globals() {
  AGY = AgencyRecord{};
  BRA = BranchRecord{};
  STA = StaffRecord{};
  CON = ContactRecord{};
  LOC = LocationRecord{};
  ACTIONCODE = 0;
  FORMMESSAGE.clear();
  TODAYDATE = 0;
  FROMDATE = 0;
  LINENUMBER = 0;
  PAGENUMBER = 0;
  DELETEBLOCKED.clear();
  INTEGRITYMESSAGE.clear();
  INTEGRITYTEXT.clear();
  LASTAGENCYCODE.clear();
  LASTLOCATIONCODE.clear();
  LASTSTAFFCODE.clear();
}
