// The critical-error prompt for printer faults: a window in the system's
// style naming the fault and offering Abort, Retry, Ignore and Fail.
#pragma once

#include <string_view>

namespace printer {

enum class Answer { kAbort, kRetry, kIgnore, kFail };

// Shows the prompt over whatever is on the screen and returns the operator's
// answer; the screen under it comes back. A letter (A, R, I, F) answers at
// once; the bar and Enter choose too. Ctrl-Esc answers Fail: the safe answer
// that neither ends the program nor repeats the fault.
Answer ask(std::string_view fault, std::string_view detail);

}  // namespace printer
