/*
 * Keeps one last error for the whole program, a number and its text, which each report overwrites.
 * Both setters go through the one-argument form, so number and text change together.
 */
#include "runtime/store/status.h"

namespace store {
namespace {
int g_code = 0;
// Built on first call, so a report made during static initialization already finds a constructed
// string.
std::string& g_text() {
  static std::string text;
  return text;
}
}  // namespace

const char* text_of(int code) {
  switch (code) {
    case kOk:
      return "";
    case kFileNotFound:
      return "FILE NOT FOUND";
    case kPathNotFound:
      return "PATH NOT FOUND";
    case kAccessDenied:
      return "ACCESS DENIED";
    case kMismatch:
      return "DATA FILE DOES NOT MATCH PROGRAM";
    case kNotAvailable:
      return "RECORD NOT AVAILABLE";
    case kNotFound:
      return "RECORD NOT FOUND";
    case kInvalidKey:
      return "INVALID KEY FILE";
    case kDuplicate:
      return "CREATES DUPLICATE KEY";
    case kRebuild:
      return "KEY FILE MUST BE REBUILT";
    case kAlreadyOpen:
      return "FILE ALREADY OPEN";
    case kInvalidMemo:
      return "INVALID MEMO FILE";
    case kDiskFull:
      return "DISK FULL";
    case kWriteFailed:
      return "WRITE ERROR";
    case kReadOnly:
      return "FILE IS READ ONLY";
    case kFileNotOpen:
      return "FILE NOT OPEN";
    case kReadFailed:
      return "READ ERROR";
    case kNotSupported:
      return "NOT SUPPORTED";
    case kInUse:
      return "RECORD IN USE";
    case kChanged:
      return "RECORD CHANGED BY ANOTHER USER";
    case kReadOnlyRegister:
      return "READ ONLY REGISTER";
    // The number itself is still stored: set_error(70) leaves errorcode() at 70 with this text.
    default:
      return "UNKNOWN ERROR";
  }
}

int errorcode() { return g_code; }
// Gives the live string, not a copy; a caller that needs the text past the next set_error must
// copy it.
const std::string& error() { return g_text(); }
int set_error(int code) {
  g_code = code;
  g_text() = code == 0 ? "" : text_of(code);
  return code;
}
int set_error(int code, const std::string& detail) {
  set_error(code);
  // Appends to the text just set; code 0 drops the detail, so success always reads as empty.
  if (code != 0 && !detail.empty()) g_text() += " " + detail;
  return code;
}

}  // namespace store
