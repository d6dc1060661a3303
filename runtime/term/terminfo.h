// A look at the terminal description alone, kept apart from the back end
// because <term.h> declares a `struct term` that clashes with namespace term.
#pragma once

namespace terminfo {

// True if terminal type `type` (nullptr: $TERM) has a description and it
// can place the cursor ("dumb" cannot draw a screen). Leaves no terminal set
// up and nothing allocated.
bool addresses_cursor(const char* type, int fd);

// True for what tigetstr() gives a capability the description lacks or
// that is not a string (nullptr, or its (char*)-1).
bool absent(const char* capability);

}  // namespace terminfo
