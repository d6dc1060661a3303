// Delete checks: each looks for records that still refer to the one about
// to be deleted (in its file's record buffer) and, on a hit, shows the
// integrity warning and sets DELETEBLOCKED to "Y". They never set it back to
// "N" and never touch the buffer of the file being deleted from; the buffers
// of the probed files are left positioned on what the probe read.
#include "data/globals.h"
#include "data/procedures.h"

namespace {

constexpr const char* kAgencyInUse = "Other information exists for this Agency,delete not allowed";
constexpr const char* kBranchInUse = "Other information exists for this Branch,delete not allowed";
constexpr const char* kStaffInUse =
    "Contact information exists for the Staff Contact,delete not allowed";
constexpr const char* kLocationHasBranch = "Branch information is set up for this location";
constexpr const char* kLocationHasStaff = "Staff information is set up for this location";

// The stored variable keeps the first 50 characters; the window shows the
// whole text.
void hit(const char* text) {
  INTEGRITYMESSAGE = text;
  INTEGRITYTEXT = text;
  SHOWINTERROR();
  DELETEBLOCKED = "Y";
}

// The first record at or after the primed key value; false past the end.
bool first_at(store::File& file, const store::Key& key) {
  store::set(key, key);
  return store::next(file) == store::kOk;
}

}  // namespace

void CHKAGENCY() {
  BRA.AGENCYCODE = AGY.AGENCYCODE;
  BRA.LOCATIONCDE.clear();
  if (first_at(BRANCH, BRANCHKEY) && BRA.AGENCYCODE == AGY.AGENCYCODE) return hit(kAgencyInUse);
  STA.AGENCYCODE = AGY.AGENCYCODE;
  STA.BRANCHCODE.clear();
  STA.INITIALS.clear();
  if (first_at(STAFF, STAFFKEY) && STA.AGENCYCODE == AGY.AGENCYCODE) return hit(kAgencyInUse);
}

void CHKBRANCH() {
  CON.AGENCYCODE = BRA.AGENCYCODE;
  CON.LOCATIONCODE = BRA.LOCATIONCDE;
  CON.CNTCTDATE = 0;
  if (first_at(CONTACT, CONTACTKEY) && CON.AGENCYCODE == BRA.AGENCYCODE &&
      CON.LOCATIONCODE == BRA.LOCATIONCDE)
    return hit(kBranchInUse);
  STA.AGENCYCODE = BRA.AGENCYCODE;
  STA.BRANCHCODE = BRA.LOCATIONCDE;
  STA.INITIALS.clear();
  // UPDBRANCH has set AGY:AGENCYCODE to the branch's agency.
  if (first_at(STAFF, STAFFKEY) && STA.AGENCYCODE == AGY.AGENCYCODE &&
      STA.BRANCHCODE == BRA.LOCATIONCDE)
    return hit(kBranchInUse);
}

void CHKSTAFF() {
  CON.AGENCYCODE = STA.AGENCYCODE;
  CON.LOCATIONCODE = STA.BRANCHCODE;
  CON.STAFFCODE.clear();
  CON.CNTCTDATE = 0;
  // A branch's contacts are consecutive in key order.
  store::set(CONTACTKEY, CONTACTKEY);
  while (store::next(CONTACT) == store::kOk) {
    if (!(CON.AGENCYCODE == STA.AGENCYCODE) || !(CON.LOCATIONCODE == STA.BRANCHCODE)) return;
    if (CON.STAFFCODE == STA.INITIALS) return hit(kStaffInUse);
  }
}

namespace {
// One full scan in record-number order; stops at the first record whose
// code equals the location's.
template <std::size_t N>
bool used_in(store::File& file, const Str<N>& code) {
  store::set(file);
  while (!store::eof(file)) {
    if (store::next(file) != store::kOk) return false;
    if (code == LOC.LOCATIONCODE) return true;
  }
  return false;
}
}  // namespace

void CHKLOCATION() {
  // Both scans run, so a location used by a branch and a staff record shows
  // both warnings.
  if (used_in(BRANCH, BRA.LOCATIONCDE)) hit(kLocationHasBranch);
  if (used_in(STAFF, STA.BRANCHCODE)) hit(kLocationHasStaff);
}
