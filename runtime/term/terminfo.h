// A look at the terminal description alone, kept apart from the back end
// because <term.h> declares a `struct term` that clashes with namespace term.
#pragma once

namespace terminfo {

// True if a description of terminal type `type` (nullptr: $TERM) exists.
// Leaves no terminal set up and nothing allocated.
bool known_type(const char* type, int fd);

}  // namespace terminfo
