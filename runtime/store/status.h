// The last error of the store (and of any layer whose failures the
// procedures read the same way, the printer among them): a code and its
// text. A unit without dependencies, so that a layer may report through it
// without reaching into the store.
#pragma once

#include <string>

namespace store {

// Error codes and texts callers meet. Codes above 72 read "UNKNOWN ERROR".
//
// Codes of our own (for the README):
//   61 "DISK FULL"          add/put/del/create/build: no space left; nothing
//                           was written
//   62 "WRITE ERROR"        add/put/del/create/build: the disk reported an
//                           error; nothing was written
//   63 "FILE IS READ ONLY"  a write met a file that became read-only
//   64 "FILE NOT OPEN"      an operation on a file that is not open
//   65 "READ ERROR"         the disk reported an error while reading (ends
//                           the program, or comes back from open)
//   66 "NOT SUPPORTED"      the back end cannot do this (a server file has
//                           no copy of its own to back up)
//   67 "RECORD IN USE"      (shared register) another operator holds the
//                           record for an edit
//   68 "RECORD CHANGED BY ANOTHER USER"  (shared register) put: the record
//                           is no longer as it was read; nothing written
//   69 "READ ONLY REGISTER" (shared register) the role may only read: a
//                           form or verb that would write refuses before
//                           anything is entered or written
enum Code : int {
  kOk = 0,
  kFileNotFound = 2,   // "FILE NOT FOUND"
  kPathNotFound = 3,   // "PATH NOT FOUND"
  kAccessDenied = 5,   // "ACCESS DENIED"
  kMismatch = 27,      // "DATA FILE DOES NOT MATCH PROGRAM"
  kNotAvailable = 33,  // "RECORD NOT AVAILABLE"
  kNotFound = 35,      // "RECORD NOT FOUND"
  kInvalidKey = 38,    // "INVALID KEY FILE"
  kDuplicate = 40,     // "CREATES DUPLICATE KEY"
  kRebuild = 46,       // "KEY FILE MUST BE REBUILT"
  kAlreadyOpen = 51,   // "FILE ALREADY OPEN"
  kInvalidMemo = 60,   // "INVALID MEMO FILE"
  // Our own, for conditions the design does not name (texts <= 30 chars).
  kDiskFull = 61,          // "DISK FULL"
  kWriteFailed = 62,       // "WRITE ERROR"
  kReadOnly = 63,          // "FILE IS READ ONLY"
  kFileNotOpen = 64,       // "FILE NOT OPEN"
  kReadFailed = 65,        // "READ ERROR"
  kNotSupported = 66,      // "NOT SUPPORTED"
  kInUse = 67,             // "RECORD IN USE"
  kChanged = 68,           // "RECORD CHANGED BY ANOTHER USER"
  kReadOnlyRegister = 69,  // "READ ONLY REGISTER"
};

// The text of a code: "" for 0, "UNKNOWN ERROR" for codes above 72 or unknown.
const char* text_of(int code);

// The last code and its text ("" for 0).
int errorcode();
const std::string& error();
// Sets the last error code and its text (text_of(code)); gives the code.
int set_error(int code);
// The same with `detail` after the code's text ("RECORD IN USE by clerk2
// since 10:42"); an empty detail adds nothing.
int set_error(int code, const std::string& detail);

}  // namespace store
