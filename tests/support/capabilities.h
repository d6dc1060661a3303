// What only some back ends can do, as the back end itself answers, for the
// tests that need it: such a test skips with the reason where the back end
// says it cannot, so that it runs wherever it can (never by a list of names
// kept beside the build).
#pragma once

#include "runtime/store/store.h"

namespace capabilities {

// Whether the back end keeps each data file as a file of its own that it
// copies, checks and puts back (check_copy answers other than
// kNotSupported): what tests of copies, of damage planted in a file and of
// faults injected under the files (tests/support/fault.h) need.
inline bool files_of_their_own(const store::FileDecl& decl) {
  return store::check_copy(decl, "/nonexistent/" + std::string(decl.file_name)) !=
         store::kNotSupported;
}

}  // namespace capabilities

// Skips the test unless the back end keeps files of its own; `what` names
// what the test would have had to work on.
#define SKIP_WITHOUT_FILES_OF_THEIR_OWN(decl, what)                              \
  if (!::capabilities::files_of_their_own(decl))                                 \
  GTEST_SKIP() << "the back end keeps no data file of its own (check_copy: not " \
                  "supported), so there is no "                                  \
               << what
