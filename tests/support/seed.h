// Records for every layer's tests, made by name: a field not named is blank
// (a date 0). buffer() only fills the file's record buffer; agency(),
// location(), branch(), staff() and contact() fill it and add the record
// through the store, returning its record number (a failed add fails the
// test). Also the buffer set-up a browse table does before it calls a form.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "data/globals.h"
#include "runtime/store/store.h"

namespace seed {

using Text = std::string_view;

struct Agency {
  Text code;
  Text name = "";
  Text rating = "";
};
struct Location {
  Text code;
  Text name = "";
};
struct Branch {
  Text agency;
  Text location;
  Text telephone = "";
  Text rating = "";
  Text address1 = "";
  Text address2 = "";
  Text address3 = "";
  Text address4 = "";
  Text fax = "";
};
struct Staff {
  Text agency;
  Text branch;
  Text initials;
  Text name = "";
  Text rating = "";
};
struct Contact {
  Text agency;
  Text location;
  std::int32_t date = 0;
  Text staff = "";
  Text info = "";
  Text notify = "";
  Text print = "";
  Text memo = "";
};

inline void buffer(const Agency& a) {
  AGY = AgencyRecord{};
  AGY.AGENCYCODE = a.code;
  AGY.AGENCYNAME = a.name;
  AGY.RATING = a.rating;
}
inline void buffer(const Location& l) {
  LOC = LocationRecord{};
  LOC.LOCATIONCODE = l.code;
  LOC.LOCATION = l.name;
}
inline void buffer(const Branch& b) {
  BRA = BranchRecord{};
  BRA.AGENCYCODE = b.agency;
  BRA.LOCATIONCDE = b.location;
  BRA.TELEPHONE = b.telephone;
  BRA.RATING = b.rating;
  BRA.ADDRESS1 = b.address1;
  BRA.ADDRESS2 = b.address2;
  BRA.ADDRESS3 = b.address3;
  BRA.ADDRESS4 = b.address4;
  BRA.FAXNO = b.fax;
}
inline void buffer(const Staff& s) {
  STA = StaffRecord{};
  STA.AGENCYCODE = s.agency;
  STA.BRANCHCODE = s.branch;
  STA.INITIALS = s.initials;
  STA.STAFFNAME = s.name;
  STA.RATING = s.rating;
}
inline void buffer(const Contact& c) {
  CON = ContactRecord{};
  CON.AGENCYCODE = c.agency;
  CON.LOCATIONCODE = c.location;
  CON.CNTCTDATE = c.date;
  CON.STAFFCODE = c.staff;
  CON.INFO = c.info;
  CON.NOTIFY = c.notify;
  CON.PRINT = c.print;
  CON.MEMO = c.memo;
}

// Adds the buffer of `f`; its record number.
inline std::int32_t added(store::File& f) {
  EXPECT_EQ(store::add(f), 0) << f.decl().name << ": " << store::error();
  return store::pointer(f);
}

inline std::int32_t agency(const Agency& a) { return buffer(a), added(AGENCY); }
inline std::int32_t location(const Location& l) { return buffer(l), added(LOCATION); }
inline std::int32_t branch(const Branch& b) { return buffer(b), added(BRANCH); }
inline std::int32_t staff(const Staff& s) { return buffer(s), added(STAFF); }
inline std::int32_t contact(const Contact& c) { return buffer(c), added(CONTACT); }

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
