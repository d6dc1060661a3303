// Reading the files while another program writes them: a private copy of
// each, all of them as they were at one moment; and the writer's side of
// it (the holder byte, the write lock given up after each write).
//
// A copy is the file's bytes, read through SQLite's own descriptor in steps
// of kStep bytes, each step under SQLite's shared lock, which keeps every
// commit out while it is held (a few milliseconds). A file whose change
// counter (header bytes 24-27, which every commit changes) moved between two
// steps is copied again from its start, so a finished copy is the file as
// it was at its last step. Then the moment: the shared locks of every file
// held at once, no batch over several files committing (its marker is on
// disk from before its first commit to after its last), and every counter
// still the one its copy has. No commit came between a copy and the moment,
// so the copies are the files as they all were then, and no batch is half
// in them. A file that changed meanwhile is copied again and the moment
// taken again.
//
// The copies live in a folder of their own under $TMPDIR (else /tmp),
// "tarven-snapshot-<pid>-XXXXXX", readable by the user alone; each is
// removed when its file is closed, and what a program that is gone left
// there is removed by the next snapshot.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "runtime/files.h"
#include "runtime/store/sqlite/sqlite.h"

namespace store::sqlite {
namespace {

constexpr sqlite3_int64 kStep = 4 << 20;      // bytes read under one shared lock
constexpr sqlite3_int64 kFlushed = 64 << 20;  // see write_back
// How long the copies may go on being overtaken by commits (or batches)
// before the reader gives up with 5.
constexpr auto kGiveUp = std::chrono::seconds(60);
constexpr char kPrefix[] = "tarven-snapshot-";

struct Source {
  const FileDecl* decl;
  std::string copy;
  sqlite3* db = nullptr;      // read-only, SQLite's locks only while reading
  std::uint32_t counter = 0;  // the change counter the copy has
};

sqlite3_file* file_of(sqlite3* db) {
  sqlite3_file* f = nullptr;
  return sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &f) == SQLITE_OK ? f : nullptr;
}

// Takes SQLite's shared lock of the file (a read transaction): an SQLite
// code, nothing held on failure.
int lock(sqlite3* db) {
  int rc = exec_all(db, "BEGIN");
  if (rc == SQLITE_OK)
    rc = each_row(db, "SELECT 1 FROM sqlite_master LIMIT 1", [](sqlite3_stmt*) {});
  if (rc != SQLITE_OK && !sqlite3_get_autocommit(db)) exec_all(db, "ROLLBACK");
  return rc;
}

void unlock(sqlite3* db) {
  if (!sqlite3_get_autocommit(db)) exec_all(db, "COMMIT");
}

// The change counter of a locked file: an SQLite code.
int counter_of(sqlite3* db, std::uint32_t& out) {
  sqlite3_file* f = file_of(db);
  if (f == nullptr || f->pMethods == nullptr) return SQLITE_CANTOPEN;
  unsigned char b[4] = {};
  int rc = f->pMethods->xRead(f, b, 4, 24);
  out =
      (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
  return rc;
}

int write_at(int fd, const char* p, std::size_t n, off_t at) {
  while (n > 0) {
    ssize_t w = ::pwrite(fd, p, n, at);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return errno == ENOSPC ? kDiskFull : kWriteFailed;
    p += w;
    n -= static_cast<std::size_t>(w);
    at += w;
  }
  return 0;
}

// Sends what a step wrote to the disk at once, and every kFlushed bytes
// waits for it: dirty pages never pile up, so that the writer's sync (which
// on a journalling file system may have to wait for them) stays quick.
void write_back(int fd, sqlite3_int64 at, sqlite3_int64 n) {
  ::sync_file_range(fd, at, n, SYNC_FILE_RANGE_WRITE);
  const sqlite3_int64 end = at + n;
  if (end % kFlushed < n && end >= kFlushed)
    ::sync_file_range(
        fd, end - kFlushed, kFlushed,
        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
}

// Copies the file (again): 0 with s.counter the copy's, or a store code.
int copy(Source& s) {
  int fd = ::open(s.copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return errno == ENOSPC ? kDiskFull : kWriteFailed;
  sqlite3_file* f = file_of(s.db);
  std::vector<char> buf(static_cast<std::size_t>(kStep));
  int code = f == nullptr || f->pMethods == nullptr ? kReadFailed : 0;
  for (bool again = true; again && code == 0;) {
    again = false;
    sqlite3_int64 at = 0, size = 0;
    do {
      int rc = lock(s.db);
      std::uint32_t now = 0;
      sqlite3_int64 n = 0;
      if (rc == SQLITE_OK) rc = f->pMethods->xFileSize(f, &size);
      if (rc == SQLITE_OK) rc = counter_of(s.db, now);
      if (rc == SQLITE_OK && at > 0 && now != s.counter) {
        again = true;  // a commit came between two steps
      } else if (rc == SQLITE_OK) {
        s.counter = now;
        n = std::min(kStep, size - at);
        if (n > 0) rc = f->pMethods->xRead(f, buf.data(), static_cast<int>(n), at);
      }
      unlock(s.db);
      if (rc != SQLITE_OK) {
        code = read_code(rc);
      } else if (!again) {
        code = write_at(fd, buf.data(), static_cast<std::size_t>(n), at);
        write_back(fd, at, n);
        at += n;
      }
    } while (code == 0 && !again && at < size);
    if (code == 0 && !again && ::ftruncate(fd, size) != 0) code = kWriteFailed;
  }
  if (::close(fd) != 0 && code == 0) code = kWriteFailed;
  return code;
}

// Holds every file's shared lock at once, asks batches() and compares the
// counters (changed[i]: file i is no longer as its copy). 0, with `again`
// when the moment must be taken anew (a commit holds a lock, a batch is
// committing), or a store code.
int moment(std::vector<Source>& all, const std::function<backend::Batches()>& batches,
           std::vector<bool>& changed, bool& again) {
  again = false;
  std::size_t locked = 0;
  int rc = SQLITE_OK;
  // Never waits holding another file's lock: a writer committing one file
  // of a batch could be waiting for it.
  for (; rc == SQLITE_OK && locked < all.size(); ++locked) {
    sqlite3_busy_timeout(all[locked].db, 0);
    rc = lock(all[locked].db);
    sqlite3_busy_timeout(all[locked].db, kWriteWaitMs);
    if (rc != SQLITE_OK) break;
  }
  backend::Batches b = backend::Batches::kNone;
  if (rc == SQLITE_OK) {
    b = batches();
    for (std::size_t i = 0; rc == SQLITE_OK && i < all.size(); ++i) {
      std::uint32_t now = 0;
      rc = counter_of(all[i].db, now);
      changed[i] = now != all[i].counter;
    }
  }
  for (std::size_t i = 0; i < locked; ++i) unlock(all[i].db);
  if ((rc & 0xff) == SQLITE_BUSY) return again = true, 0;
  if (rc != SQLITE_OK) return read_code(rc);
  if (b == backend::Batches::kInterrupted) return kAccessDenied;
  again = b == backend::Batches::kCommitting;
  return 0;
}

// Removes a snapshot folder a program that is gone left, and what is in it:
// only a real folder of this user, never through a link.
void remove_folder(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) {
    ::close(fd);
    return;
  }
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    ::close(fd);
    return;
  }
  while (const dirent* e = ::readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
      ::unlinkat(fd, e->d_name, 0);
  ::closedir(d);
  ::rmdir(path.c_str());
}

// A new folder for the copies: 0, or a write code.
int make_folder(std::string& out) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = tmp != nullptr && *tmp == '/' ? tmp : "/tmp";
  if (DIR* d = ::opendir(base.c_str())) {
    std::vector<std::string> gone;
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name.rfind(kPrefix, 0) == 0 && rt::process_gone(name.substr(sizeof kPrefix - 1)))
        gone.push_back(base + "/" + name);
    }
    ::closedir(d);
    for (const std::string& g : gone) remove_folder(g);
  }
  std::string name = base + "/" + kPrefix + std::to_string(::getpid()) + "-XXXXXX";
  if (::mkdtemp(name.data()) == nullptr) return errno == ENOSPC ? kDiskFull : kWriteFailed;
  out = name;
  return 0;
}

// The source's checks of open: 0 or its code.
int reach(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? kFileNotFound : kAccessDenied;
  if (!S_ISREG(st.st_mode) || st.st_size == 0) return kMismatch;
  return ::access(path.c_str(), R_OK) == 0 ? 0 : kAccessDenied;
}

// The copies open now and their folders, for drop_copies_now, which a
// signal handler may call: fixed memory, written only outside it.
struct Kept {
  char copy[4096];
  char folder[4096];
};
constexpr int kKept = 16;
Kept g_kept[kKept];
volatile std::sig_atomic_t g_in_use[kKept];

void keep(const std::string& copy) {
  const std::size_t slash = copy.find_last_of('/');
  if (copy.size() >= sizeof g_kept[0].copy || slash == std::string::npos) return;
  for (int i = 0; i < kKept; ++i) {
    if (g_in_use[i]) continue;
    std::memcpy(g_kept[i].copy, copy.c_str(), copy.size() + 1);
    std::memcpy(g_kept[i].folder, copy.c_str(), slash);
    g_kept[i].folder[slash] = '\0';
    g_in_use[i] = 1;
    return;
  }
}

void unkeep(const std::string& copy) {
  for (int i = 0; i < kKept; ++i)
    if (g_in_use[i] && copy == g_kept[i].copy) g_in_use[i] = 0;
}

}  // namespace

// A read in normal locking mode ends by giving up every lock; the read
// after it, back in exclusive mode, takes the shared lock and keeps it, so
// that the file is never left without a lock of ours for longer than a
// moment (an earlier version of the program, which knows no holder byte,
// could take it then).
void release_write_lock(sqlite3* db) {
  exec_all(db,
           "PRAGMA locking_mode = NORMAL; SELECT 1 FROM sqlite_master LIMIT 1; "
           "PRAGMA locking_mode = EXCLUSIVE; SELECT 1 FROM sqlite_master LIMIT 1");
}

int take_holder(const std::string& path, bool write, int& fd) {
  fd = ::open(path.c_str(), (write ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) return kAccessDenied;
  struct flock l {};
  l.l_type = write ? F_WRLCK : F_RDLCK;
  l.l_whence = SEEK_SET;
  l.l_start = kHolderByte;
  l.l_len = 1;
  if (::fcntl(fd, F_OFD_SETLK, &l) == 0) return 0;
  // Closing it drops no lock of SQLite's: this program has no connection
  // on the file yet.
  ::close(fd);
  fd = -1;
  return kAccessDenied;
}

void forget_copy(const std::string& copy) {
  unkeep(copy);
  ::unlink(copy.c_str());
  ::unlink((copy + "-journal").c_str());
  const std::size_t slash = copy.find_last_of('/');
  if (slash != std::string::npos) ::rmdir(copy.substr(0, slash).c_str());  // once empty
}

int backup_copy(const FileDecl& decl, const std::string& copy, const std::string& path) {
  return place_backup(decl, path, [&copy](const std::string& made) {
    int in = ::open(copy.c_str(), O_RDONLY | O_CLOEXEC);
    int out = ::open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    int code = in < 0 ? kReadFailed : out < 0 ? kAccessDenied : 0;
    std::vector<char> buf(static_cast<std::size_t>(kStep));
    for (sqlite3_int64 at = 0; code == 0;) {
      const ssize_t n = ::pread(in, buf.data(), buf.size(), at);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) code = kReadFailed;
      if (n <= 0) break;
      code = write_at(out, buf.data(), static_cast<std::size_t>(n), at);
      write_back(out, at, n);
      at += n;
    }
    if (code == 0 && ::fsync(out) != 0) code = errno == ENOSPC ? kDiskFull : kWriteFailed;
    if (out >= 0 && ::close(out) != 0 && code == 0) code = kWriteFailed;
    if (in >= 0) ::close(in);
    return code;
  });
}

std::int64_t change_counter(const std::string& path) {
  unsigned char b[4];
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const bool read = fd >= 0 && ::pread(fd, b, sizeof b, 24) == static_cast<ssize_t>(sizeof b);
  // Closing this descriptor would drop SQLite's locks on a file this program
  // holds: only the copies and files this program reads from copies come
  // here, on neither of which it holds any.
  if (fd >= 0) ::close(fd);
  if (!read) return -1;
  return (std::int64_t{b[0]} << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
}

void drop_copies_now() {
  for (int i = 0; i < kKept; ++i)
    if (g_in_use[i]) ::unlink(g_kept[i].copy);
  for (int i = 0; i < kKept; ++i)
    if (g_in_use[i]) ::rmdir(g_kept[i].folder);
}

int snapshot(const std::vector<const FileDecl*>& decls,
             const std::function<backend::Batches()>& batches,
             std::vector<std::unique_ptr<backend::Table>>& out, std::size_t& failed) {
  failed = 0;
  out.clear();
  std::string folder;
  if (int code = make_folder(folder)) return code;
  std::vector<Source> all;
  int code = 0;
  for (std::size_t i = 0; code == 0 && i < decls.size(); ++i) {
    failed = i;
    const std::string path = directory() + "/" + decls[i]->file_name;
    all.push_back({decls[i], folder + "/" + decls[i]->file_name});
    keep(all.back().copy);
    if ((code = reach(path)) != 0) break;
    int rc = connect(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, &all.back().db, false);
    if (rc != SQLITE_OK) code = open_code(rc);
  }
  for (std::size_t i = 0; code == 0 && i < all.size(); ++i)
    if ((code = copy(all[i])) != 0) failed = i;
  const auto give_up = std::chrono::steady_clock::now() + kGiveUp;
  std::vector<bool> changed(all.size());
  while (code == 0) {
    bool again = false;
    if ((code = moment(all, batches, changed, again)) != 0) break;
    if (std::chrono::steady_clock::now() > give_up) {
      code = kAccessDenied;
      break;
    }
    if (again) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    bool any = false;
    for (std::size_t i = 0; code == 0 && i < all.size(); ++i) {
      if (!changed[i]) continue;
      any = true;
      if ((code = copy(all[i])) != 0) failed = i;
    }
    if (!any) break;
  }
  for (Source& s : all) sqlite3_close(s.db);
  for (std::size_t i = 0; code == 0 && i < all.size(); ++i) {
    sqlite3* db = nullptr;
    bool key_ok = false;
    if ((code = open_file(*decls[i], all[i].copy, true, db, key_ok)) == 0) {
      out.push_back(make_table(*decls[i], db, -1, all[i].copy));
      if (!key_ok) code = kRebuild;  // the writer rebuilds it at its start
    }
    if (code != 0) failed = i;
  }
  if (code != 0) {
    out.clear();
    for (const Source& s : all) forget_copy(s.copy);
    ::rmdir(folder.c_str());
    return code;
  }
  failed = 0;
  return 0;
}

}  // namespace store::sqlite
