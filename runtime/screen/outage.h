// The notice a register kept on a server shows while the server cannot be
// reached: which server and why, with Retry and Quit.
#pragma once

#include <string_view>

namespace screen {

// Shows `why` ("host ... database ...: <the reason>", UTF-8, wrapped over
// eight lines and cut there) under the notice's title until the operator
// chooses: true for Retry (Enter on it, or R), false for Quit (Enter on it,
// Q, Ctrl-Esc, Ctrl-Q). Left, Right, Tab and Shift-Tab move between the two;
// Retry is chosen first. Other keys beep. The screen under it and keycode()
// come back.
bool outage_notice(std::string_view why);

}  // namespace screen
