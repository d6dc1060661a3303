// Setting a register up on a server (store.h: setup): the schema and its
// tables owned by the role that runs it, and the named roles granted what
// they need, no more.
#pragma once

#include <vector>

#include "runtime/store/postgres/pq.h"
#include "runtime/store/store.h"

namespace store::pg {

// store.h: setup, on the connection's database, in one transaction.
int setup(pq::Connection& c, const std::vector<const FileDecl*>& files, const SetupRoles& roles,
          SetupReport& report);

// What a role lacks to write the table (qualified name) as the screens and
// verbs do, for a message ("INSERT on tarven.agency"); "" when it lacks
// nothing, or when the catalog cannot be read (the write then meets the
// server's own refusal).
std::string missing_writes(pq::Connection& c, const std::string& table);

}  // namespace store::pg
