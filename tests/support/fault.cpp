/*
 * Puts a thin layer between SQLite and its default VFS, so that writes, syncs and lock releases
 * can be made to fail, stall or kill the process. SQLite calls the x_ functions, which consult one
 * shared state and then pass the call to the real VFS. Faults must be armed after install(), which
 * resets that state, and they reach only files opened while the wrapper was the default.
 */
#include "tests/support/fault.h"

#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>

namespace store::fault {
namespace {

constexpr const char* kName = "tarven-fault";

// A budget above 0 counts down per call, and at 0 it stays there, so the fault repeats until
// clear(). With write_budget 2, two writes pass (2, 1, 0) and the third fails, leaving writes at 2
// and injected at 1.
struct State {
  int writes = 0;
  int syncs = 0;
  int write_budget = -1;  // -1: never fail
  int write_error = SQLITE_IOERR_WRITE;
  int sync_budget = -1;
  int kill_budget = -1;
  int delay_ms = 0;  // added to each sync and each release of a lock
  int injected = 0;
  long long slept_us = 0;
};
// Shared by all files opened through the wrapper, so a database and its journal draw on the same
// budgets.
State g_state;
sqlite3_vfs g_vfs;
sqlite3_vfs* g_real = nullptr;

// The wrapper's file: its own header followed by the real VFS's file.
struct FaultFile {
  // Must stay the first member: SQLite holds a pointer to it, which ff() casts back to the whole
  // FaultFile.
  sqlite3_file base;
  sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};
FaultFile* ff(sqlite3_file* f) { return reinterpret_cast<FaultFile*>(f); }
sqlite3_file* real(sqlite3_file* f) { return ff(f)->real(); }

int x_close(sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); }
int x_read(sqlite3_file* f, void* buf, int n, sqlite3_int64 off) {
  return real(f)->pMethods->xRead(real(f), buf, n, off);
}
int x_write(sqlite3_file* f, const void* buf, int n, sqlite3_int64 off) {
  if (g_state.write_budget == 0) {
    ++g_state.injected;
    return g_state.write_error;
  }
  if (g_state.write_budget > 0) --g_state.write_budget;
  ++g_state.writes;
  return real(f)->pMethods->xWrite(real(f), buf, n, off);
}
// Fails once the write budget is spent, but neither uses up that budget nor counts as a write.
int x_truncate(sqlite3_file* f, sqlite3_int64 size) {
  if (g_state.write_budget == 0) {
    ++g_state.injected;
    return SQLITE_IOERR_TRUNCATE;
  }
  return real(f)->pMethods->xTruncate(real(f), size);
}
int x_sync(sqlite3_file* f, int flags) {
  // Tested before the sync budget and the real sync, so the process dies with this sync not done.
  // With a budget of 1 the first sync passes and the second kills.
  if (g_state.kill_budget == 0) ::raise(SIGKILL);
  if (g_state.kill_budget > 0) --g_state.kill_budget;
  if (g_state.sync_budget == 0) {
    ++g_state.injected;
    return SQLITE_IOERR_FSYNC;
  }
  if (g_state.sync_budget > 0) --g_state.sync_budget;
  ++g_state.syncs;
  if (g_state.delay_ms > 0) ::usleep(static_cast<useconds_t>(g_state.delay_ms) * 1000);
  return real(f)->pMethods->xSync(real(f), flags);
}
int x_file_size(sqlite3_file* f, sqlite3_int64* size) {
  return real(f)->pMethods->xFileSize(real(f), size);
}
int x_lock(sqlite3_file* f, int lock) { return real(f)->pMethods->xLock(real(f), lock); }
int x_unlock(sqlite3_file* f, int lock) {
  const int rc = real(f)->pMethods->xUnlock(real(f), lock);
  // The pause follows the real unlock, so other connections can already take the lock while this
  // one sleeps.
  if (g_state.delay_ms > 0) ::usleep(static_cast<useconds_t>(g_state.delay_ms) * 1000);
  return rc;
}
int x_check_reserved(sqlite3_file* f, int* out) {
  return real(f)->pMethods->xCheckReservedLock(real(f), out);
}
int x_file_control(sqlite3_file* f, int op, void* arg) {
  return real(f)->pMethods->xFileControl(real(f), op, arg);
}
int x_sector_size(sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); }
int x_device(sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }

// Version 1 methods: no shared memory, no memory mapping (the store uses a
// rollback journal and never maps the file).
const sqlite3_io_methods kMethods = {
    1,       x_close,  x_read,           x_write,        x_truncate,    x_sync,   x_file_size,
    x_lock,  x_unlock, x_check_reserved, x_file_control, x_sector_size, x_device, nullptr,
    nullptr, nullptr,  nullptr,          nullptr,        nullptr};

int x_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
  FaultFile* w = ff(f);
  // SQLite calls xClose even after a failed open if pMethods is set, so it stays null until the
  // real open succeeds.
  w->base.pMethods = nullptr;
  int rc = g_real->xOpen(g_real, name, w->real(), flags, out_flags);
  if (rc == SQLITE_OK) w->base.pMethods = &kMethods;
  return rc;
}
// In SQLite's default journal mode deleting the journal is what commits, so a spent write budget
// can also fail a commit here.
int x_delete(sqlite3_vfs*, const char* name, int sync_dir) {
  if (g_state.write_budget == 0) {
    ++g_state.injected;
    return SQLITE_IOERR_DELETE;
  }
  return g_real->xDelete(g_real, name, sync_dir);
}
int x_access(sqlite3_vfs*, const char* name, int flags, int* out) {
  return g_real->xAccess(g_real, name, flags, out);
}
int x_full_pathname(sqlite3_vfs*, const char* name, int n, char* out) {
  return g_real->xFullPathname(g_real, name, n, out);
}
void* x_dl_open(sqlite3_vfs*, const char* name) { return g_real->xDlOpen(g_real, name); }
void x_dl_error(sqlite3_vfs*, int n, char* msg) { g_real->xDlError(g_real, n, msg); }
void (*x_dl_sym(sqlite3_vfs*, void* h, const char* sym))(void) {
  return g_real->xDlSym(g_real, h, sym);
}
void x_dl_close(sqlite3_vfs*, void* h) { g_real->xDlClose(g_real, h); }
int x_randomness(sqlite3_vfs*, int n, char* out) { return g_real->xRandomness(g_real, n, out); }
// SQLite sleeps only to wait for a lock another connection holds.
int x_sleep(sqlite3_vfs*, int us) {
  const auto t0 = std::chrono::steady_clock::now();
  const int rc = g_real->xSleep(g_real, us);
  // Adds the time measured, not the time asked for. The delays in x_sync and x_unlock call usleep
  // directly and are not counted.
  g_state.slept_us +=
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0)
          .count();
  return rc;
}
int x_current_time(sqlite3_vfs*, double* t) { return g_real->xCurrentTime(g_real, t); }
int x_last_error(sqlite3_vfs*, int n, char* out) {
  return g_real->xGetLastError ? g_real->xGetLastError(g_real, n, out) : 0;
}
int x_current_time_int64(sqlite3_vfs*, sqlite3_int64* t) {
  return g_real->xCurrentTimeInt64(g_real, t);
}

}  // namespace

void install() {
  // Looked up once only: with the wrapper already the default, a second lookup would return g_vfs
  // itself and each call would recurse.
  if (!g_real) {
    g_real = sqlite3_vfs_find(nullptr);
    std::memset(&g_vfs, 0, sizeof g_vfs);
    g_vfs.iVersion = 2;
    // SQLite allocates this many bytes per open file, so it must cover the header and the real
    // VFS's file behind it.
    g_vfs.szOsFile = static_cast<int>(sizeof(FaultFile)) + g_real->szOsFile;
    g_vfs.mxPathname = g_real->mxPathname;
    g_vfs.zName = kName;
    g_vfs.xOpen = x_open;
    g_vfs.xDelete = x_delete;
    g_vfs.xAccess = x_access;
    g_vfs.xFullPathname = x_full_pathname;
    g_vfs.xDlOpen = x_dl_open;
    g_vfs.xDlError = x_dl_error;
    g_vfs.xDlSym = x_dl_sym;
    g_vfs.xDlClose = x_dl_close;
    g_vfs.xRandomness = x_randomness;
    g_vfs.xSleep = x_sleep;
    g_vfs.xCurrentTime = x_current_time;
    g_vfs.xGetLastError = x_last_error;
    g_vfs.xCurrentTimeInt64 = x_current_time_int64;
  }
  clear();
  sqlite3_vfs_register(&g_vfs, 1);
}

// g_real and g_vfs stay in place because files still open go on calling through them; clearing
// ends any fault armed for those files.
void uninstall() {
  clear();
  if (g_real) sqlite3_vfs_register(g_real, 1);
}

// With 0 the very next write fails. The chosen error is returned by x_write alone; truncates and
// deletes report their own codes.
void fail_writes_after(int calls, int sqlite_error) {
  g_state.write_budget = calls;
  g_state.write_error = sqlite_error;
}

void fail_syncs_after(int calls) { g_state.sync_budget = calls; }
void kill_at_sync_after(int calls) { g_state.kill_budget = calls; }
void slow_down(int ms) { g_state.delay_ms = ms; }

void clear() { g_state = State{}; }

int writes() { return g_state.writes; }
int syncs() { return g_state.syncs; }
int injected() { return g_state.injected; }
long long waited_us() { return g_state.slept_us; }

}  // namespace store::fault
