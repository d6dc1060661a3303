// The printer device: raw bytes to a file or device path, piped to a
// spooler command ("|lp"), or rendered as PDF ("pdf:PATH"). Faults raise the
// critical-error prompt (Abort, Retry, Ignore, Fail).
#pragma once

#include <string>
#include <string_view>

namespace printer {

// The destination: a path (bytes appended in binary), "|command", or
// "pdf:PATH" (each document one PDF file at PATH, each %d in PATH replaced
// by the date and time the document began, as 2026-12-22-143005). A path
// that is or reaches a data file is refused with the prompt, never opened.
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

// A document: every job from begin_document() to end_document() (a report
// and the reset sequence before it). On a "pdf:" destination it becomes one
// PDF file, titled `title` (empty: PATH's file name), once end_document()
// has run: written whole or not at all, with the prompt on a fault; a job
// outside any document is a document of its own. Elsewhere the jobs print
// as they always do. end_document() closes a job still open; a document
// never ended (the program ended under it) is dropped by the next
// begin_document() or set_destination(), unprinted.
void begin_document(const std::string& title);
void end_document();

}  // namespace printer
