// The printer device: raw bytes to a file or device path, or piped to a
// spooler command ("|lp"). Faults raise the critical-error prompt (Abort,
// Retry, Ignore, Fail).
#pragma once

#include <string>
#include <string_view>

namespace printer {

// The destination: a path (bytes appended in binary) or "|command".
void set_destination(const std::string& destination);
const std::string& destination();

// Open for raw output; write bytes; close. A fault shows the critical-error
// prompt: Retry tries again, Ignore counts the write as done, Fail as failed
// (the store's errorcode()/error() are set), Abort ends the program.
// Return 0 on success or when ignored, non-zero when failed.
int open();
int write(std::string_view bytes);
void close();

}  // namespace printer
