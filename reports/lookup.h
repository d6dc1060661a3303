// The reports' lookups: the data layer's read by key, else a blank buffer.
#pragma once

#include "data/globals.h"
#include "data/lookup.h"

namespace report {
using data::read_or_blank;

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
