// A register's server that cannot be reached while the program works: what
// a read does then, handed down from above (the screens ask the operator).
// With the files nothing here ever applies: their reads fail only through
// damage or the disk, and end the program as they always did.
#pragma once

#include <string>

namespace store {

// Asked when a read outside a snapshot and a batch failed because the
// server cannot be reached even after the back end's reconnect (in a batch
// the read fails, 65, and so does the batch's next write: its transaction
// died with the connection); `why` names the server and
// the reason. true: the read runs again (on a new connection, from the
// sequence's position); false: the program ends through the fatal path,
// as it does without a handler ("ERROR IN NEXT: 65 READ ERROR: connection
// lost: ...").
using OutageHandler = bool (*)(const std::string& why);
void set_outage_handler(OutageHandler handler);

// Every read between them sees one consistent state (a report). A read
// that finds the snapshot's connection lost does not ask: the snapshot died
// with it, so from then until end_snapshot() every read fails (next, get
// give 65, eof and bof true, duplicate false, count -1) and
// snapshot_lost() is true, for the reader to stop and say so. begin_snapshot: 0, or 65 when the
// server cannot be reached and the operator quit waiting (the program then ends).
int begin_snapshot();
void end_snapshot();
bool snapshot_lost();

}  // namespace store
