/*
 * Builds the memo register within the calling process, in a directory the caller names. The parent
 * records go in first through the store's own transaction, then bulk_load() writes the contacts
 * directly. Both steps take their codes from fill_memo_contact(), which keeps the references
 * between the files matched.
 */
#include "bench/support/memo_register.h"

#include <filesystem>

#include "bench/support/bulk_load.h"
#include "data/globals.h"

namespace bench {
namespace {

namespace fs = std::filesystem;

// The parents every contact refers to: agencies, locations, branches, staff.
bool add_parents(long n) {
  for (store::File* f : {&AGENCY, &LOCATION, &BRANCH, &STAFF})
    if (store::create(*f) != 0) return false;
  // One transaction covers all four files; it is committed only if every add succeeded.
  if (store::begin({&AGENCY, &LOCATION, &BRANCH, &STAFF}) != 0) return false;
  bool ok = true;
  for (int l = 0; l < 10; ++l) {
    LOC.LOCATIONCODE =
        std::string(1, static_cast<char>('0' + l / 10)) + static_cast<char>('0' + l % 10);
    LOC.LOCATION = "Location " + std::to_string(l);
    ok = ok && store::add(LOCATION) == 0;
  }
  for (long i = 0; i < n && ok; i += 100) {
    // CON serves as scratch space here: only its agency and location codes are used, one contact
    // per branch.
    fill_memo_contact(i);
    if (i % 1000 == 0) {
      AGY.AGENCYCODE = CON.AGENCYCODE;
      AGY.AGENCYNAME = "Agency " + CON.AGENCYCODE.trimmed();
      ok = store::add(AGENCY) == 0;
    }
    BRA = BranchRecord{};
    BRA.AGENCYCODE = CON.AGENCYCODE;
    BRA.LOCATIONCDE = CON.LOCATIONCODE;
    BRA.ADDRESS1 = "1 High Street";
    STA = StaffRecord{};
    STA.AGENCYCODE = CON.AGENCYCODE;
    STA.BRANCHCODE = CON.LOCATIONCODE;
    STA.INITIALS = "JB";
    STA.STAFFNAME = "Jo Bloggs";
    ok = ok && store::add(BRANCH) == 0 && store::add(STAFF) == 0;
  }
  return ok && store::commit() == 0;
}

}  // namespace

bool build_memo_register(const std::string& dir, long n) {
  fs::create_directories(dir);
  // The directory must be set before any create, since bulk_load() also derives its SQLite path
  // from it.
  store::set_directory(dir);
  if (!add_parents(n)) return false;
  if (!bench::bulk_load(CONTACT, &CON, CON.MEMO.c, n, fill_memo_contact,
                        [n](long i) { return bench::scattered_recno(i, n); }))
    return false;
  store::close_all();
  return true;
}

}  // namespace bench
