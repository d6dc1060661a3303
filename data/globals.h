// Program-wide data: the single record buffer of each data file, the files
// and their keys, and the global variables through which procedures pass
// requests, defaults and messages. Defined once, in globals.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "data/records.h"
#include "runtime/store/store.h"

// Record buffers (AGY.AGENCYCODE stands for AGY:AGENCYCODE).
extern AgencyRecord AGY;
extern BranchRecord BRA;
extern StaffRecord STA;
extern ContactRecord CON;
extern LocationRecord LOC;

// Data files, in the order they are opened, and their keys.
extern store::File AGENCY;
extern store::File BRANCH;
extern store::File STAFF;
extern store::File CONTACT;
extern store::File LOCATION;
extern store::Key AGENCYKEY;    // AGY:AGENCYKEY  = AGENCYCODE
extern store::Key BRANCHKEY;    // BRA:BRANCHKEY  = AGENCYCODE, LOCATIONCDE
extern store::Key STAFFKEY;     // STA:STAFFKEY   = AGENCYCODE, BRANCHCODE, INITIALS
extern store::Key CONTACTKEY;   // CON:CONTACTKEY = AGENCYCODE, LOCATIONCODE, CNTCTDATE
extern store::Key LOCATIONKEY;  // LOC:LOCATIONKEY = LOCATIONCODE
// CONTACT's filter over its key order: contacts with CON:NOTIFY = "Y".
constexpr int kNotifyFilter = 0;

// Entry rules of a field: what the forms do with a typed value, and what
// the data verbs check an imported one against.
enum FieldRule : unsigned {
  kRuleRequired = 1,  // a blank value is refused
  kRuleUpper = 2,     // letters become capitals
  kRuleLeft = 4,      // leading blanks are removed
  kRuleDate = 8,      // a LONG holding a day number
  kRuleYesNo = 16,    // "Y" or "N"
};

// One field of a record: its place in the record and its entry rules.
// Each file's FileDecl::fields are made from these, so a field is declared
// once.
struct ColumnDecl {
  store::FieldDecl field;
  unsigned rules;
};

// The memo's shape on the contact form: 13 lines of 78 characters.
constexpr int kMemoLines = 13;
constexpr int kMemoWidth = 78;

// All five files in opening order, with the names start-up shows, their
// record buffers, their fields (in FileDecl::fields order) and the name and
// buffer of the memo, if any.
struct DataFile {
  const char* name;
  store::File* file;
  void* record = nullptr;
  const ColumnDecl* columns = nullptr;
  int column_count = 0;
  const char* memo = nullptr;
  char* memo_text = nullptr;
};
constexpr std::size_t kFileCount = 5;
extern const DataFile kDataFiles[kFileCount];

// The entry rules of the field at `field` (an address inside one of the
// record buffers); 0 for any other address.
unsigned rules_of(const void* field);

// A reference from a record to its parent: `fields` (indices into the
// child's fields) hold the parent's key components in key order. With
// `unless_blank` >= 0 the reference holds only while that child field is
// not blank (a contact need not name a staff member).
struct Reference {
  const DataFile* child;
  const DataFile* parent;
  int fields[3];
  int field_count;
  int unless_blank;
};
// Every reference between the files, parents of a file before its own.
extern const Reference kReferences[6];

// ACTIONCODE values on the way in (0 also means "done" on the way out).
enum ActionCode : std::int16_t { kNoAction = 0, kAdd = 1, kChange = 2, kDelete = 3, kSelect = 4 };

extern std::int16_t ACTIONCODE;    // request into a form or table, and its outcome
extern Str<30> FORMMESSAGE;        // the update forms' message line
extern Long TODAYDATE;             // today, set when the main and report menus start
extern Long FROMDATE;              // first date of the contacts-since-date report
extern std::int16_t LINENUMBER;    // line counter of the current report page
extern std::int16_t PAGENUMBER;    // page counter of the current report
extern Str<1> DELETEBLOCKED;       // "Y" when a delete check found dependent records
extern Str<50> INTEGRITYMESSAGE;   // the integrity warning's text, as stored
extern std::string INTEGRITYTEXT;  // the same text whole (three are over 50 characters)
extern Str<3> LASTAGENCYCODE;      // agency code last used on a form
extern Str<2> LASTLOCATIONCODE;    // branch (location) code last used on a form
extern Str<2> LASTSTAFFCODE;       // staff initials last used on a form

// Sets every global and record buffer to its initial value (blank / 0).
void reset_globals();
