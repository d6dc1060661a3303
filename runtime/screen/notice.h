// The notice: a routine event another operator caused ("RECORD IN USE by
// clerk2 since 10:42"), shown over the screen until any key is pressed.
// Unlike the stop message no key ends the program, Esc included.
#pragma once

#include <string_view>

namespace screen {

// Shows `text` (cut to 50 characters) over "Press any key to continue",
// waits for one key and gives back the screen under it and keycode().
void notice(std::string_view text);

}  // namespace screen
