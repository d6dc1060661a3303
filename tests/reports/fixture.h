// Shared by the report tests: expected printer output kept in readable
// files, and the small data fixture the reports are printed from (records
// are made with tests/support/seed.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/term/backend.h"

namespace fixture {

// The bytes an expected file stands for. Its newlines are layout only; "#"
// lines are comments; {CR} {LF} {FF} {NUL} are those bytes and {X*n} is n
// copies of X (CR, LF, FF, NUL, SP for a blank, or any one character).
std::string decode(std::string_view notation);
// decode() of tests/reports/expected/<name>.
std::string expected(const std::string& name);
// Where two outputs first differ, with a little context, for failure text.
std::string first_difference(const std::string& got, const std::string& want);

// Hue of report menu cell (window row, window column) in a frame.
int menu_hue(const term::Frame& f, int row, int col);

// The contact fixture: agencies AAA and BBB, locations 01 and 02, branches
// AAA/01 and AAA/02 (BBB/01 has none), staff JS and PK, and six contacts
// covering both flags, one flag only, a lower-case "y", a missing staff
// member and a date of 0.
void contacts();

}  // namespace fixture
