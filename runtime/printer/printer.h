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

// Run between the short waits on a full destination or a long-running
// command, so that a signal that ends the program is not held up by the
// printer. The shell hands down the terminal's check; none by default.
void set_signal_poll(void (*poll)());

// Open for raw output; write bytes; close. A fault shows the critical-error
// prompt: Retry tries again, Ignore counts the write as done, Fail as failed
// (the store's errorcode()/error() are set), Abort ends the program.
// Return 0 on success or when ignored, non-zero when failed.
// open() on an open job is 0 and changes nothing; write() opens the job
// when none is open. Writes are buffered: a fault may surface at a later
// write or at close().
int open();
int write(std::string_view bytes);
// Sends what is buffered and ends the job (a spooled one runs its command
// now); a fault asks as above. Does nothing when no job is open.
void close();

}  // namespace printer
