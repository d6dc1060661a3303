// Record layouts of the five data files. Each struct is exactly the record
// (every member has alignment 1); the offsets are checked below.
#pragma once

#include <cstddef>

#include "runtime/types.h"

struct AgencyRecord {
  Str<3> AGENCYCODE;
  Str<35> AGENCYNAME;
  Str<55> RATING;
};

struct BranchRecord {
  Str<2> LOCATIONCDE;
  Str<3> AGENCYCODE;
  Str<30> RATING;
  Str<20> ADDRESS1;
  Str<20> ADDRESS2;
  Str<20> ADDRESS3;
  Str<20> ADDRESS4;
  Str<12> TELEPHONE;
  Str<12> FAXNO;
};

struct StaffRecord {
  Str<2> INITIALS;
  Str<3> AGENCYCODE;
  Str<2> BRANCHCODE;
  Str<30> STAFFNAME;
  Str<30> RATING;
};

// The CONTACT buffer: the 72-byte record followed by its memo, which is read,
// written, cleared and deleted with it.
struct ContactRecord {
  Str<3> AGENCYCODE;
  Str<2> LOCATIONCODE;
  Str<2> STAFFCODE;
  Long CNTCTDATE;
  Str<59> INFO;
  Str<1> NOTIFY;
  Str<1> PRINT;
  Str<1014> MEMO;
};

struct LocationRecord {
  Str<2> LOCATIONCODE;
  Str<20> LOCATION;
};

static_assert(sizeof(AgencyRecord) == 93);
static_assert(offsetof(AgencyRecord, AGENCYNAME) == 3 && offsetof(AgencyRecord, RATING) == 38);
static_assert(sizeof(BranchRecord) == 139);
static_assert(offsetof(BranchRecord, AGENCYCODE) == 2 && offsetof(BranchRecord, RATING) == 5 &&
              offsetof(BranchRecord, ADDRESS1) == 35 && offsetof(BranchRecord, ADDRESS2) == 55 &&
              offsetof(BranchRecord, ADDRESS3) == 75 && offsetof(BranchRecord, ADDRESS4) == 95 &&
              offsetof(BranchRecord, TELEPHONE) == 115 && offsetof(BranchRecord, FAXNO) == 127);
static_assert(sizeof(StaffRecord) == 67);
static_assert(offsetof(StaffRecord, AGENCYCODE) == 2 && offsetof(StaffRecord, BRANCHCODE) == 5 &&
              offsetof(StaffRecord, STAFFNAME) == 7 && offsetof(StaffRecord, RATING) == 37);
static_assert(offsetof(ContactRecord, MEMO) == 72);
static_assert(offsetof(ContactRecord, LOCATIONCODE) == 3 &&
              offsetof(ContactRecord, STAFFCODE) == 5 && offsetof(ContactRecord, CNTCTDATE) == 7 &&
              offsetof(ContactRecord, INFO) == 11 && offsetof(ContactRecord, NOTIFY) == 70 &&
              offsetof(ContactRecord, PRINT) == 71);
static_assert(sizeof(ContactRecord) == 72 + 1014);
static_assert(sizeof(LocationRecord) == 22 && offsetof(LocationRecord, LOCATION) == 2);
