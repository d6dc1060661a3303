#include "data/globals.h"

using store::FieldDecl;
using store::FieldType;
using store::FileDecl;

#define STRF(rec, prefix, f)                                                         \
  FieldDecl {                                                                        \
    prefix ":" #f, FieldType::kString, static_cast<std::uint16_t>(offsetof(rec, f)), \
        static_cast<std::uint16_t>(sizeof(rec::f))                                   \
  }
#define LONGF(rec, prefix, f) \
  FieldDecl { prefix ":" #f, FieldType::kLong, static_cast<std::uint16_t>(offsetof(rec, f)), 4 }

namespace {
const FileDecl kAgencyDecl{
    "AGENCY",
    "AGENCY.DAT",
    93,
    {STRF(AgencyRecord, "AGY", AGENCYCODE), STRF(AgencyRecord, "AGY", AGENCYNAME),
     STRF(AgencyRecord, "AGY", RATING)},
    "AGY:AGENCYKEY",
    {0}};

const FileDecl kBranchDecl{
    "BRANCH",
    "BRANCH.DAT",
    139,
    {STRF(BranchRecord, "BRA", LOCATIONCDE), STRF(BranchRecord, "BRA", AGENCYCODE),
     STRF(BranchRecord, "BRA", RATING), STRF(BranchRecord, "BRA", ADDRESS1),
     STRF(BranchRecord, "BRA", ADDRESS2), STRF(BranchRecord, "BRA", ADDRESS3),
     STRF(BranchRecord, "BRA", ADDRESS4), STRF(BranchRecord, "BRA", TELEPHONE),
     STRF(BranchRecord, "BRA", FAXNO)},
    "BRA:BRANCHKEY",
    {1, 0}};

const FileDecl kStaffDecl{"STAFF",
                          "STAFF.DAT",
                          67,
                          {STRF(StaffRecord, "STA", INITIALS), STRF(StaffRecord, "STA", AGENCYCODE),
                           STRF(StaffRecord, "STA", BRANCHCODE),
                           STRF(StaffRecord, "STA", STAFFNAME), STRF(StaffRecord, "STA", RATING)},
                          "STA:STAFFKEY",
                          {1, 2, 0}};

const FileDecl kContactDecl{
    "CONTACT",
    "CONTACT.DAT",
    72,
    {STRF(ContactRecord, "CON", AGENCYCODE), STRF(ContactRecord, "CON", LOCATIONCODE),
     STRF(ContactRecord, "CON", STAFFCODE), LONGF(ContactRecord, "CON", CNTCTDATE),
     STRF(ContactRecord, "CON", INFO), STRF(ContactRecord, "CON", NOTIFY),
     STRF(ContactRecord, "CON", PRINT)},
    "CON:CONTACTKEY",
    {0, 1, 3},
    1014,
    {{"NOTIFY", 5, 'Y'}}};

const FileDecl kLocationDecl{
    "LOCATION",
    "LOCATION.DAT",
    22,
    {STRF(LocationRecord, "LOC", LOCATIONCODE), STRF(LocationRecord, "LOC", LOCATION)},
    "LOC:LOCATIONKEY",
    {0}};
}  // namespace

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

const DataFile kDataFiles[5] = {{"AGENCY", &AGENCY},
                                {"BRANCH", &BRANCH},
                                {"STAFF", &STAFF},
                                {"CONTACT", &CONTACT},
                                {"LOCATION", &LOCATION}};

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
