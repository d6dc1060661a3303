// The shared back end: the five data files as tables of one PostgreSQL
// database (schema tarven, schema.h), for several programs at once.
//
// Invariants:
//  1. One connection (a Session) serves every table of the program; the
//     tables' transactions are one transaction on it: begin() on a second
//     table joins the first, the last commit() commits.
//  2. A hold on a record is a session-level advisory lock keyed by the
//     table's oid and the record number: the server frees it when the
//     session ends, however the program ended. Record numbers come from
//     the table's sequence (schema.h), taken with no lock; only where the
//     sequence is missing and the role may not make it, the transaction-
//     level lock on record number 0 serialises the old allocation (the
//     lowest free number) to the commit.
//  3. lock() locks the row FOR UPDATE until the transaction ends, and
//     find_parent() (or find_keys() with lock, for many at once) reads a
//     parent FOR KEY SHARE, which only a delete or a key change must wait
//     for: a delete check and the delete, or a parent's check and the add
//     of its child, cannot be overtaken by another program's write of that
//     row. Every lock wait lasts at most the session's lock_timeout
//     (set_lock_wait; 0 none) and then gives kInUse, the holder read from
//     pg_locks and pg_stat_activity; a session holding a record names the
//     time in its application_name ("tarven since <epoch>").
//  4. Every write gives the row a new version from one sequence: a version
//     read earlier never matches a later state of the row, nor a new row in
//     a reused number.
//  5. Outside a snapshot every statement sees what was committed when it
//     started; inside one (REPEATABLE READ, READ ONLY) every read of every
//     table sees one state, and writes are refused (63).
//  6. A connection found lost is replaced once, at the next begin() or
//     read, holds being taken again where still free; a transaction that
//     was open on it is gone and reported as failed (62 / 65), except one
//     whose COMMIT had been sent: the rows it wrote are read back on the
//     new connection and, all as it left them (invariant 4), it counts as
//     committed. With several hosts in the connection string
//     (target_session_attrs=read-write) the new connection is to whichever
//     is the primary now.
#pragma once

#include <memory>
#include <string>

#include "runtime/store/backend.h"

namespace store::pg {

// Connects to the database a libpq connection string or URI names: the
// back end, or nullptr and `message` naming the server and libpq's reason
// (never the password).
std::unique_ptr<backend::Backend> connect(const std::string& conninfo, std::string& message);

}  // namespace store::pg
