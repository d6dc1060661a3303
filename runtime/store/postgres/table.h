// A table of the register on the server, for the back end (backend.cpp).
#pragma once

#include <memory>
#include <string>

#include "runtime/store/backend.h"
#include "runtime/store/postgres/session.h"

namespace store::pg {

// Opens the table of decl on the session, keeping the reason of a failure
// in `why` (which outlives the table): 0 or kRebuild with `out` set, else
// open's code (kFileNotFound, kMismatch, kAccessDenied, kReadFailed).
int open_table(Session& s, const FileDecl& decl, std::string& why,
               std::unique_ptr<backend::Table>& out);

}  // namespace store::pg
