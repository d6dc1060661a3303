// Test seam under the SQLite files: a wrapper of SQLite's default VFS that
// can be told to fail writes or syncs after a number of calls, so that tests
// can show what a full disk or an I/O error does to a file. Part of the
// tests only; install() makes it SQLite's default VFS, so that every file
// opened afterwards goes through it.
#pragma once

namespace store::fault {

// Registers the wrapper VFS as SQLite's default.
void install();
// Makes the real VFS the default again (files already open keep theirs).
void uninstall();

// After `calls` more writes succeed, every write fails with `sqlite_error`
// (SQLITE_FULL: disk full; SQLITE_IOERR_WRITE: a write error) until clear().
void fail_writes_after(int calls, int sqlite_error);
// After `calls` more syncs succeed, every sync fails until clear().
void fail_syncs_after(int calls);
// After `calls` more syncs succeed, the process is killed (SIGKILL) at the
// next one, before it reaches the disk: a crash at that moment.
void kill_at_sync_after(int calls);
// Every sync, and every release of a lock (a commit's last step), takes
// `ms` longer: what happens between the commits of a batch's files can then
// be watched from another program.
void slow_down(int ms);
// No more failures; counters start again from 0.
void clear();

// Writes and syncs seen since install() or clear().
int writes();
int syncs();
// Failures returned since install() or clear().
int injected();
// Microseconds SQLite slept since install() or clear(): its waits for a lock
// another program held.
long long waited_us();

}  // namespace store::fault
