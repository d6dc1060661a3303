// Program-wide data: the single record buffer of each data file, the files
// and their keys, and the global variables through which procedures pass
// requests, defaults and messages. Defined once, in globals.cpp.
#pragma once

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

// All five files in opening order, with the names start-up shows.
struct DataFile {
  const char* name;
  store::File* file;
};
extern const DataFile kDataFiles[5];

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
