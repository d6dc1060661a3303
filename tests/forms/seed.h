// Records for form and delete-check tests, written through the store, and
// the buffer set-up a browse table does before it calls a form.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "data/globals.h"
#include "runtime/store/store.h"

namespace seed {

inline std::int32_t write(store::File& f) {
  EXPECT_EQ(store::add(f), 0) << store::error();
  return store::pointer(f);
}

inline std::int32_t agency(const char* code, const char* name = "Agency Name") {
  store::clear(AGENCY);
  AGY.AGENCYCODE = code;
  AGY.AGENCYNAME = name;
  return write(AGENCY);
}

inline std::int32_t location(const char* code, const char* name = "Location Name") {
  store::clear(LOCATION);
  LOC.LOCATIONCODE = code;
  LOC.LOCATION = name;
  return write(LOCATION);
}

inline std::int32_t branch(const char* agency, const char* loc, const char* tel = "") {
  store::clear(BRANCH);
  BRA.AGENCYCODE = agency;
  BRA.LOCATIONCDE = loc;
  BRA.ADDRESS1 = "1 High Street";
  BRA.TELEPHONE = tel;
  return write(BRANCH);
}

inline std::int32_t staff(const char* agency, const char* branch, const char* initials,
                          const char* name = "Staff Name") {
  store::clear(STAFF);
  STA.AGENCYCODE = agency;
  STA.BRANCHCODE = branch;
  STA.INITIALS = initials;
  STA.STAFFNAME = name;
  return write(STAFF);
}

inline std::int32_t contact(const char* agency, const char* loc, std::int32_t date,
                            const char* staff = "", const char* info = "Called") {
  store::clear(CONTACT);
  CON.AGENCYCODE = agency;
  CON.LOCATIONCODE = loc;
  CON.CNTCTDATE = date;
  CON.STAFFCODE = staff;
  CON.INFO = info;
  CON.NOTIFY = "Y";
  CON.PRINT = "Y";
  return write(CONTACT);
}

// Records of a file, counted in record-number order.
inline int count(store::File& f) {
  int n = 0;
  store::set(f);
  while (!store::eof(f) && store::next(f) == 0) ++n;
  return n;
}

// As a table does before calling its form.
inline void for_add(store::File& f) {
  store::clear(f);
  store::get(f, 0);
  ACTIONCODE = kAdd;
}
inline void for_record(store::File& f, std::int32_t recno, std::int16_t action) {
  ASSERT_EQ(store::get(f, recno), 0);
  ACTIONCODE = action;
}

}  // namespace seed
