// The staff file as vCards (RFC 6350, version 4.0): one card a staff member
// in key order, with the agency's name and the branch's telephone, fax and
// address. Internal to cli/.
#pragma once

#include <cstdio>
#include <string>

namespace cli {

// Appends the card of the staff member in STA's buffer (AGY, BRA and LOC
// hold the agency, the branch and its location, blank when not on file).
void append_vcard(std::string& out);

// Writes every staff member's card to out (AGENCY, BRANCH, STAFF and
// LOCATION open); false on a write error.
bool write_vcards(std::FILE* out);

}  // namespace cli
