// The reports' lookups: a record read by its key, or a blank buffer when
// there is none, so that the fields of a missing record print as blanks.
#pragma once

#include "data/globals.h"
#include "runtime/store/store.h"

namespace report {

// Reads `f` by the key value in its buffer; clears the buffer to blanks when
// no record has it. Reports only read, so nothing here writes a data file.
inline void read_or_blank(store::File& f, store::Key k) {
  if (store::get(f, k) != store::kOk) store::clear(f);
}

// AGY or LOC holding the record with this code, or blanks.
inline void look_up_agency(const Str<3>& code) {
  AGY.AGENCYCODE = code;
  read_or_blank(AGENCY, AGENCYKEY);
}
inline void look_up_location(const Str<2>& code) {
  LOC.LOCATIONCODE = code;
  read_or_blank(LOCATION, LOCATIONKEY);
}

}  // namespace report
