// The SQLite files on directory(): the SQL helpers, opening, creating and
// placing them, the back end itself, and the map from SQLite's codes to the
// store's.
#include "runtime/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "runtime/store/sqlite/sqlite.h"

namespace store::sqlite {
namespace {

std::string quote_text(char v) {
  if (v == '\'') return "''''";
  if (static_cast<unsigned char>(v) >= 0x20 && static_cast<unsigned char>(v) < 0x7f)
    return std::string("'") + v + "'";
  char buf[32];
  std::snprintf(buf, sizeof buf, "CAST(X'%02X' AS TEXT)", static_cast<unsigned char>(v));
  return buf;
}

}  // namespace

std::string quote_id(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

int pragma_int(sqlite3* db, const char* sql, int& rc) {
  sqlite3_stmt* st = nullptr;
  int v = 0;
  rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
  if (rc == SQLITE_OK) {
    rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
      v = sqlite3_column_int(st, 0);
      rc = SQLITE_OK;
    }
  }
  sqlite3_finalize(st);
  return v;
}

bool has_column(sqlite3* db, const std::string& name) {
  sqlite3_stmt* st = nullptr;
  bool found = false;
  if (sqlite3_prepare_v2(db, "SELECT 1 FROM pragma_table_info('records') WHERE name = ?1", -1, &st,
                         nullptr) == SQLITE_OK) {
    sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    found = sqlite3_step(st) == SQLITE_ROW;
  }
  sqlite3_finalize(st);
  return found;
}

int exec_all(sqlite3* db, const std::string& sql) {
  return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK
             ? SQLITE_OK
             : sqlite3_extended_errcode(db);
}

std::string index_name(const char* filter) { return std::string(filter) + "_index"; }

std::string key_index_sql() {
  return "CREATE UNIQUE INDEX key_index ON records(key) WHERE key IS NOT NULL";
}

std::string filter_condition(const FileDecl& decl, int filter) {
  const FilterDecl& fl = decl.filters[static_cast<std::size_t>(filter)];
  return quote_id(fl.name) + " = " + quote_text(fl.value);
}

std::string filter_index_sql(const FileDecl& decl, int i) {
  return "CREATE INDEX " + quote_id(index_name(decl.filters[static_cast<std::size_t>(i)].name)) +
         " ON records(key) WHERE key IS NOT NULL AND " + filter_condition(decl, i);
}

// The one map from SQLite's codes to the store's. What a code means depends
// on when it came: a damaged page met while opening is a file of the wrong
// kind (27), met later it is a damaged file (38); a lock held by another
// program is 5 whenever it is met.
int store_code(int rc, When when) {
  const bool writing = when == When::kWriting;
  // What a code that has no meaning of its own at this moment gives.
  const int other = writing ? kWriteFailed : (when == When::kOpening ? kMismatch : kReadFailed);
  switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return kAccessDenied;
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
      return when == When::kReading ? kReadFailed : kAccessDenied;
    case SQLITE_IOERR:
    case SQLITE_NOMEM:
      return writing ? kWriteFailed : kReadFailed;
    case SQLITE_CORRUPT:
      return when == When::kOpening ? kMismatch : kInvalidKey;
    case SQLITE_NOTADB:
      return when == When::kReading ? kInvalidKey : kMismatch;
    case SQLITE_AUTH:
      return writing ? kAccessDenied : other;
    case SQLITE_CONSTRAINT:
      return writing ? kDuplicate : other;
    case SQLITE_FULL:
      return writing ? kDiskFull : other;
    case SQLITE_READONLY:
      return writing ? kReadOnly : other;
    default:
      return other;
  }
}

// Opens the connection with the pragmas every file gets.
int connect(const std::string& path, int flags, sqlite3** db, bool exclusive) {
  int rc = sqlite3_open_v2(path.c_str(), db, flags, nullptr);
  if (rc != SQLITE_OK) return rc;
  sqlite3_extended_result_codes(*db, 1);
  // A lock another program holds for a moment (a reader's step, a writer's
  // commit) is waited for; its first statement reads the schema already.
  sqlite3_busy_timeout(*db, kWriteWaitMs);
  return exec_all(*db, exclusive ? "PRAGMA locking_mode = EXCLUSIVE; PRAGMA synchronous = FULL"
                                 : "PRAGMA synchronous = FULL");
}

// Leftovers of a create that a crash interrupted: "<file>.new.<pid>" (and its
// journal) of a process that no longer runs. They never held records.
static void remove_unfinished_creates(const FileDecl& decl) {
  const std::string& dir = directory();
  const std::string prefix = std::string(decl.file_name) + ".new.";
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  while (const dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name.rfind(prefix, 0) != 0) continue;
    std::string rest = name.substr(prefix.size());
    const std::string journal = "-journal";
    if (rest.size() > journal.size() && rest.ends_with(journal))
      rest.resize(rest.size() - journal.size());
    if (rest.empty() || rest.find_first_not_of("0123456789") != std::string::npos) continue;
    if (rt::process_gone(rest)) ::unlink((dir + "/" + name).c_str());
  }
  ::closedir(d);
}

// Moves a whole new file to its name, never replacing a file already there:
// 0, or 5 when the name is taken. A journal left under the name by an
// earlier crash belongs to no file and would be rolled into the new one, so
// it goes first. The directory is synced so that the name survives a crash.
static int put_in_place(const std::string& made, const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) return kAccessDenied;
  ::unlink((path + "-journal").c_str());
  int rc = static_cast<int>(
      ::syscall(SYS_renameat2, AT_FDCWD, made.c_str(), AT_FDCWD, path.c_str(), 1 /* NOREPLACE */));
  if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
    // No exclusive rename on this file system: a hard link is exclusive too.
    rc = ::link(made.c_str(), path.c_str());
    if (rc == 0) {
      ::unlink(made.c_str());
    } else if (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP) {
      // Neither: the name was free just now and one program uses the files.
      rc = ::lstat(path.c_str(), &st) == 0 ? -1 : ::rename(made.c_str(), path.c_str());
    }
  }
  if (rc != 0) return kAccessDenied;
  rt::sync_directory(directory());
  return 0;
}

static bool dir_exists(const std::string& dir) {
  struct stat st;
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

// The connections of the files open in this program, for names_open_file.
// Never destroyed: files still open at exit close after static objects go.
std::vector<sqlite3*>& open_connections() {
  static auto* all = new std::vector<sqlite3*>;
  return *all;
}

}  // namespace

// Opens the file at path as a data file of decl: 0 with db set (key_ok as
// check_layout), or a store code. Read-only, the shared lock its first read
// takes is kept until close. The caller holds the file (take_holder) where
// other programs may reach it.
int open_file(const FileDecl& decl, const std::string& path, bool read_only, sqlite3*& db,
              bool& key_ok) {
  sqlite3* made = nullptr;
  int rc = connect(path,
                   (read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX,
                   &made);
  auto fail = [&](int c) {
    sqlite3_close(made);
    return c;
  };
  if (rc != SQLITE_OK) return fail(open_code(rc));
  if (!read_only && sqlite3_db_readonly(made, "main") == 1) return fail(kAccessDenied);
  if (int code = check_layout(made, decl, key_ok)) {
    // A journal that must be rolled back first cannot be, read-only.
    if (code == kMismatch && sqlite3_extended_errcode(made) == SQLITE_READONLY_ROLLBACK)
      code = kAccessDenied;
    return fail(code);
  }
  if (!read_only) {
    // SQLite's write lock once: a program that holds the file by that lock
    // alone (an earlier version of this one) is refused here and not at the
    // first write, and a journal a crash left is played back. Changes no
    // byte of the file.
    rc = exec_all(made, "BEGIN EXCLUSIVE; COMMIT");
    if (rc != SQLITE_OK) {
      if (!sqlite3_get_autocommit(made)) exec_all(made, "ROLLBACK");
      return fail(open_code(rc));
    }
    release_write_lock(made);
  }
  db = made;
  return 0;
}

namespace {

// Makes a whole empty data file at `made`: an SQLite code.
int make_file(const FileDecl& decl, const std::string& made) {
  sqlite3* db = nullptr;
  int rc = connect(made, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, &db);
  if (rc == SQLITE_OK) {
    std::string sql = "PRAGMA journal_mode = DELETE; BEGIN IMMEDIATE; PRAGMA application_id = " +
                      std::to_string(kApplicationId) +
                      "; PRAGMA user_version = " + std::to_string(kUserVersion) + "; " +
                      schema_sql(decl);
    rc = exec_all(db, sql);
    sqlite3_stmt* st = nullptr;
    if (rc == SQLITE_OK)
      rc = sqlite3_prepare_v2(db, "INSERT INTO layout(name, value) VALUES(?1, ?2)", -1, &st,
                              nullptr);
    const std::string values[3][2] = {{"layout", layout_signature(decl)},
                                      {"filters", filter_signature(decl)},
                                      {"key", "current"}};
    for (const auto& v : values) {
      if (rc != SQLITE_OK) break;
      sqlite3_bind_text(st, 1, v[0].c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(st, 2, v[1].c_str(), -1, SQLITE_STATIC);
      rc = sqlite3_step(st) == SQLITE_DONE ? SQLITE_OK : sqlite3_extended_errcode(db);
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    if (rc == SQLITE_OK) rc = exec_all(db, "COMMIT");
  }
  sqlite3_close(db);
  return rc;
}

class Files final : public backend::Backend {
 public:
  int open(const FileDecl& decl, std::unique_ptr<backend::Table>& out) override {
    return open_as(decl, out, false);
  }

  int open_read_only(const FileDecl& decl, std::unique_ptr<backend::Table>& out) override {
    return open_as(decl, out, true);
  }

  int create(const FileDecl& decl, std::unique_ptr<backend::Table>& out) override {
    if (!dir_exists(directory())) return kPathNotFound;
    const std::string path = directory() + "/" + decl.file_name;
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 || errno != ENOENT) return kAccessDenied;
    if (::access(directory().c_str(), W_OK | X_OK) != 0) return kAccessDenied;
    // The file is made whole under a name of its own and only then put in
    // place, so a crash during create leaves no half-made data file behind
    // (which every later start would refuse), and a second program creating
    // the same file at the same moment finds either nothing or a whole file.
    remove_unfinished_creates(decl);
    const std::string made = path + ".new." + std::to_string(::getpid());
    remove_made(made);
    int fd = ::open(made.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return kAccessDenied;
    ::close(fd);
    int rc = make_file(decl, made);
    int code = rc == SQLITE_OK ? put_in_place(made, path) : write_code(rc);
    if (code != 0) {
      remove_made(made);
      return code;
    }
    return open(decl, out);
  }

  int check_copy(const FileDecl& decl, const std::string& path) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? kFileNotFound : kAccessDenied;
    if (!S_ISREG(st.st_mode) || st.st_size == 0) return kMismatch;
    sqlite3* db = nullptr;
    int rc =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    bool key_ok = false;
    int code = rc == SQLITE_OK ? check_layout(db, decl, key_ok) : open_code(rc);
    if (code == 0) {
      rc = each_row(db, "PRAGMA integrity_check", [&](sqlite3_stmt* s) {
        if (column_text(s, 0) != "ok") code = kInvalidKey;
      });
      if (rc != SQLITE_OK && code == 0) code = read_code(rc);
    }
    sqlite3_close(db);
    return code == 0 && !key_ok ? kRebuild : code;
  }

  int restore(const std::vector<RestoreFile>& files, std::size_t& failed,
              std::size_t& replaced) override {
    failed = replaced = 0;
    if (!dir_exists(directory())) return kPathNotFound;
    // Named as an unfinished create is, so that a crash leaves nothing that a
    // later open does not tidy away.
    std::vector<std::string> made;
    std::vector<sqlite3*> held;
    int code = 0;
    for (std::size_t i = 0; i < files.size() && code == 0; ++i) {
      failed = i;
      const FileDecl& decl = *files[i].decl;
      const std::string& path = files[i].path;
      if ((code = check_copy(decl, path)) != 0) break;
      // What a rename cannot replace is found now, before any file moves.
      struct stat st;
      if (::lstat((directory() + "/" + decl.file_name).c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        code = kAccessDenied;
        break;
      }
      made.push_back(directory() + "/" + decl.file_name + ".new." + std::to_string(::getpid()));
      remove_made(made.back());
      int rc = SQLITE_OK;
      if (!files[i].move || ::rename(path.c_str(), made.back().c_str()) != 0) {
        sqlite3* from = nullptr;
        rc = sqlite3_open_v2(path.c_str(), &from, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                             nullptr);
        if (rc == SQLITE_OK) rc = copy_database(from, made.back());
        sqlite3_close(from);
      }
      code = rc == SQLITE_OK ? check_copy(decl, made.back()) : write_code(rc);
    }
    // The old files are held while they are replaced, so that no other copy
    // of the program opens one in between; one that holds one refuses us.
    std::vector<int> holders;
    for (std::size_t i = 0; code == 0 && i < files.size(); ++i) {
      const std::string target = directory() + "/" + files[i].decl->file_name;
      struct stat st;
      if (::lstat(target.c_str(), &st) != 0) continue;
      int holder = -1;
      if (take_holder(target, true, holder) != 0) {
        failed = i;
        code = kAccessDenied;
        break;
      }
      holders.push_back(holder);
      sqlite3* old = nullptr;
      int rc = connect(target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, &old);
      if (rc == SQLITE_OK) rc = exec_all(old, "BEGIN EXCLUSIVE; COMMIT");
      held.push_back(old);
      if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED) {
        failed = i;
        code = kAccessDenied;
      }
    }
    for (; code == 0 && replaced < files.size(); ++replaced) {
      const std::string target = directory() + "/" + files[replaced].decl->file_name;
      if (::rename(made[replaced].c_str(), target.c_str()) != 0) {
        failed = replaced;
        code = kAccessDenied;
        break;
      }
    }
    for (sqlite3* old : held) sqlite3_close(old);
    for (int holder : holders) ::close(holder);
    for (std::size_t i = replaced; i < made.size(); ++i) remove_made(made[i]);
    if (replaced > 0) rt::sync_directory(directory());
    if (code == 0) failed = 0;
    return code;
  }

  int open_snapshot(const std::vector<const FileDecl*>& decls,
                    const std::function<backend::Batches()>& batches,
                    std::vector<std::unique_ptr<backend::Table>>& out,
                    std::size_t& failed) override {
    if (!dir_exists(directory())) return kPathNotFound;
    return snapshot(decls, batches, out, failed);
  }

  // One program writes each file and reads it with its own connection:
  // every read already sees one state.

 private:
  int open_as(const FileDecl& decl, std::unique_ptr<backend::Table>& out, bool read_only) {
    if (!dir_exists(directory())) return kPathNotFound;
    const std::string path = directory() + "/" + decl.file_name;
    if (!read_only) remove_unfinished_creates(decl);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? kFileNotFound : kAccessDenied;
    if (!S_ISREG(st.st_mode) || st.st_size == 0) return kMismatch;
    // A file without write permission is read-only even to a user who could
    // write it anyway.
    const bool refused = read_only ? ::access(path.c_str(), R_OK) != 0
                                   : ::access(path.c_str(), R_OK | W_OK) != 0 ||
                                         (st.st_mode & S_IWUSR) == 0 ||
                                         ::access(directory().c_str(), W_OK | X_OK) != 0;
    if (refused) return kAccessDenied;
    // The holder byte first: a second program is refused before it reads.
    int holder = -1;
    if (int code = take_holder(path, !read_only, holder)) return code;
    sqlite3* db = nullptr;
    bool key_ok = false;
    if (int code = open_file(decl, path, read_only, db, key_ok)) {
      ::close(holder);
      return code;
    }
    out = make_table(decl, db, holder);
    return key_ok ? 0 : kRebuild;
  }
};

}  // namespace

void register_connection(sqlite3* db, bool open) {
  auto& all = open_connections();
  if (open)
    all.push_back(db);
  else
    all.erase(std::remove(all.begin(), all.end(), db), all.end());
}

bool names_open_file(const std::string& path) {
  struct stat target;
  if (::stat(path.c_str(), &target) != 0) return false;
  for (sqlite3* db : open_connections()) {
    const char* file = sqlite3_db_filename(db, "main");
    if (file == nullptr || *file == '\0') continue;
    for (const std::string& p : {std::string(file), std::string(file) + "-journal"}) {
      struct stat st;
      if (::stat(p.c_str(), &st) == 0 && st.st_dev == target.st_dev && st.st_ino == target.st_ino)
        return true;
    }
  }
  return false;
}

std::unique_ptr<backend::Backend> make_backend() { return std::make_unique<Files>(); }

namespace {
// The files take the empty connection: directory() names where they are.
[[maybe_unused]] const bool g_kind = backend::add_kind(
    {"files", [](const std::string& connection) { return connection.empty(); }, false,
     [](const std::string&, std::string&) { return make_backend(); }, nullptr, drop_copies_now});
}  // namespace

}  // namespace store::sqlite
