// Files as wholes: open, create, close, count, check and copy, on the back
// end chosen with set_backend (medium.cpp).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "runtime/fatal.h"
#include "runtime/store/internal.h"

namespace store {
namespace {

std::string& g_dir() {
  static std::string dir;
  return dir;
}
// Set on the first link, so close_all is registered for exit once however many files are opened or
// reopened.
bool g_registered = false;

// New files go in at the head, so close_all() closes the most recently opened file first.
void link_open(File& f) {
  f.impl().next_open = open_files();
  open_files() = &f;
  if (!g_registered) {
    g_registered = true;
    rt::at_exit(close_all);
  }
}

void unlink_open(File& f) {
  // p points at the link, not at the file, so taking out the head and taking out a later file are
  // the same assignment.
  for (File** p = &open_files(); *p; p = &(*p)->impl().next_open) {
    if (*p == &f) {
      *p = f.impl().next_open;
      f.impl().next_open = nullptr;
      return;
    }
  }
}

// Takes a table the back end opened (0 or 46) as the file's.
int adopt(File& f, int code, std::unique_ptr<backend::Table> table) {
  // Any other code leaves f as it was: no table, not in the list of open files.
  if (code != 0 && code != kRebuild) return set_error(code);
  File::Impl& d = f.impl();
  d.table = std::move(table);
  // With kRebuild the file counts as open but key_ok stays false, and the caller still gets the
  // nonzero code back.
  d.key_ok = code == 0;
  // A reopened file keeps nothing of its former cursor: position, order and both bounds start
  // afresh.
  d.current = 0;
  d.order = Order::kRecno;
  d.ahead = Bound{};
  d.back = Bound{};
  d.back.inf = 1;
  d.live_state = Live::kNone;
  link_open(f);
  return set_error(code);
}

}  // namespace

// Returned by reference so that linking and unlinking can change the head itself.
File*& open_files() {
  static File* first = nullptr;  // intrusive list through Impl::next_open
  return first;
}

[[noreturn]] void die(const char* operation, int code) {
  set_error(code);
  const std::string why = medium().unreachable();
  rt::fatal(operation, code,
            why.empty() ? text_of(code) : std::string(text_of(code)) + ": connection lost: " + why);
}

// The usual way in for operations on an open file: each call retries an undo still pending. The
// result of settle() is not looked at, so pending_restore may still be set in what is returned.
File::Impl* open_impl(File& f) {
  File::Impl& d = f.impl();
  if (!d.table) return nullptr;
  if (d.pending_restore) {
    // The back end's cursor is ended first, because the undo runs in a transaction of its own.
    d.drop_live();
    d.settle();
  }
  return &d;
}

// Impl keeps a reference to decl and bare pointers to record and memo, so all three must outlive
// the File.
File::File(const FileDecl& decl, void* record, void* memo)
    : impl_(std::make_unique<Impl>(decl, record, memo)) {
  declare_file(decl);
}

File::~File() {
  forget_file(impl_->decl);
  if (impl_->table) {
    // The list holds a bare pointer to this object; left there, it would dangle for close_all().
    unlink_open(*this);
    impl_->table.reset();
  }
}

const FileDecl& File::decl() const { return impl_->decl; }

void set_directory(const std::string& dir) { g_dir() = dir; }
const std::string& directory() { return g_dir(); }

// The back end's open, with what an interrupted batch left of the file
// brought back first.
static int open_recovered(const FileDecl& decl, std::unique_ptr<backend::Table>& table) {
  int code = medium().open(decl, table);
  // Only tables that commit one by one leave parts on disk, so the journal is skipped for the
  // others.
  if ((code != 0 && code != kRebuild) || medium().commits_together()) return code;
  if (int undone = journal::recover(decl, table.get())) {
    // If the undo fails the table is let go, so adopt() gets an error code and the file stays
    // closed.
    table.reset();
    return undone;
  }
  return code;
}

std::string& open_detail_slot() {
  static std::string detail;
  return detail;
}
const std::string& open_detail() { return open_detail_slot(); }

int open(File& f) {
  open_detail_slot().clear();
  if (f.impl().table) return set_error(kAlreadyOpen);
  std::unique_ptr<backend::Table> table;
  int code = open_recovered(f.decl(), table);
  return adopt(f, code, std::move(table));
}

int open_readable(File& f) {
  int code = open(f);
  // A server answers for its own tables: nothing in the directory matters.
  if (code != kAccessDenied || medium().commits_together() || write_refusal(f.decl()).empty())
    return code;
  if (!medium().commits_together() && journal::waiting(f.decl())) return set_error(kAccessDenied);
  std::unique_ptr<backend::Table> table;
  code = medium().open_read_only(f.decl(), table);
  return adopt(f, code, std::move(table));
}

namespace {
// The copies of open_consistent for the files of `files` not open yet
// (wanted: their indexes), or kNotSupported from a back end that keeps no
// files of its own; `*failed` as open_consistent's.
int open_copied(const std::vector<File*>& files, std::size_t* failed) {
  std::vector<std::size_t> wanted;
  std::vector<const FileDecl*> decls;
  for (std::size_t i = 0; i < files.size(); ++i)
    if (!files[i]->impl().table) {
      wanted.push_back(i);
      decls.push_back(&files[i]->decl());
    }
  if (wanted.empty()) return set_error(0);
  std::vector<std::unique_ptr<backend::Table>> tables;
  std::size_t which = 0;
  const int code = medium().open_snapshot(decls, journal::batches, tables, which);
  if (code != 0) {
    if (failed) *failed = wanted[which];
    return set_error(code);
  }
  for (std::size_t i = 0; i < wanted.size(); ++i) adopt(*files[wanted[i]], 0, std::move(tables[i]));
  return set_error(0);
}
}  // namespace

int open_consistent(const std::vector<File*>& files, std::size_t* failed) {
  if (failed) *failed = 0;
  std::vector<File*> mine;  // the files this call opened
  auto refuse = [&](std::size_t at, int code) {
    for (File* f : mine) close(*f);
    if (failed) *failed = at;
    return set_error(code);
  };
  std::size_t held = files.size();  // the first file refused with 5
  for (std::size_t at = 0; at < files.size() && held == files.size(); ++at) {
    if (files[at]->impl().table) continue;
    const int code = open_readable(*files[at]);
    if (code == 0 || code == kRebuild) mine.push_back(files[at]);
    if (code == kAccessDenied)
      held = at;  // perhaps by the screens: then every file is read from a copy
    else if (code != 0)
      return refuse(at, code);
  }
  if (held == files.size()) return set_error(0);
  for (File* f : mine) close(*f);
  mine.clear();
  const int code = open_copied(files, failed);
  // A back end that copies nothing leaves the refusal as it was.
  if (code == kNotSupported) return refuse(held, kAccessDenied);
  return code;
}

int open_copies(const std::vector<File*>& files, std::size_t* failed) {
  if (failed) *failed = 0;
  // What a write cut short left (an interrupted batch's undo, the file's own
  // journal) only an open may bring back, and only where nobody holds the
  // file: a copy of it could not be read.
  if (!medium().commits_together())
    for (File* f : files)
      if (!f->impl().table && (open_readable(*f) == 0 || errorcode() == kRebuild)) close(*f);
  const int code = open_copied(files, failed);
  return code == kNotSupported ? open_consistent(files, failed) : code;
}

int renew_copies(const std::vector<File*>& files, std::size_t* failed) {
  if (failed) *failed = 0;
  if (!outdated(files)) return set_error(0);
  std::vector<const FileDecl*> decls;
  decls.reserve(files.size());
  for (File* f : files) decls.push_back(&f->decl());
  std::vector<std::unique_ptr<backend::Table>> tables;
  std::size_t which = 0;
  if (int code = medium().open_snapshot(decls, journal::batches, tables, which)) {
    if (failed) *failed = which;
    return set_error(code);
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    close(*files[i]);
    adopt(*files[i], 0, std::move(tables[i]));
  }
  return set_error(0);
}

bool outdated(const std::vector<File*>& files) {
  for (File* f : files)
    if (f->impl().table && f->impl().table->outdated()) return true;
  return false;
}

// Old undo parts are dropped only after the create succeeded; a failed create leaves them for the
// next open.
int create(File& f) {
  if (f.impl().table) return set_error(kAlreadyOpen);
  std::unique_ptr<backend::Table> table;
  int code = medium().create(f.decl(), table);
  // An undo left for a file of this name belonged to one that is gone.
  if ((code == 0 || code == kRebuild) && !medium().commits_together())
    journal::recover(f.decl(), nullptr);
  return adopt(f, code, std::move(table));
}

void close(File& f) {
  // The batch is rolled back while the table is still there to do it.
  leave_batch(f);
  File::Impl* d = open_impl(f);  // a last try at a pending undo
  if (!d) return;
  d->pending_restore = false;
  unlink_open(f);
  // drop_live() stops the cursor through the table, so it comes before the reset.
  d->drop_live();
  d->table.reset();
  d->current = 0;
}

void close_all() {
  while (open_files()) close(*open_files());
}

std::int64_t count(File& f) {
  File::Impl* d = open_impl(f);
  if (!d) {
    set_error(kFileNotOpen);
    return -1;
  }
  std::int64_t n = 0;
  while (int code = d->table->count(n))
    if (!read_again("COUNT", code)) return -1;
  set_error(0);
  return n;
}

std::vector<Problem> verify(File& f, const RecordVisit& visit) {
  std::vector<Problem> out;
  File::Impl* d = open_impl(f);
  if (!d) {
    set_error(kFileNotOpen);
    return out;
  }
  d->drop_live();
  if (!d->key_ok) {
    out.push_back({0, "", "key index must be rebuilt"});
    // An index in need of rebuilding is a finding, not a failure of the check, so the error is 0.
    return set_error(0), out;
  }
  set_error(d->table->verify(out, visit));
  return out;
}

int backup(File& f, const std::string& path) {
  File::Impl* d = open_impl(f);
  if (!d) return set_error(kFileNotOpen);
  // The writes of an open batch are not committed yet, so no copy is made meanwhile.
  if (d->in_batch) return set_error(kAccessDenied);
  d->drop_live();
  return set_error(d->table->backup(path));
}

int check_copy(const FileDecl& decl, const std::string& path) {
  return set_error(medium().check_copy(decl, path));
}

int restore(const std::vector<RestoreFile>& files, std::size_t& failed, std::size_t& replaced) {
  // Files are matched by name, since two declarations may name the same file. On a refusal here
  // failed holds the index in files and replaced stays 0.
  failed = replaced = 0;
  for (std::size_t i = 0; i < files.size(); ++i)
    for (File* f = open_files(); f; f = f->impl().next_open)
      if (std::strcmp(f->decl().file_name, files[i].decl->file_name) == 0) {
        failed = i;
        return set_error(kAlreadyOpen);
      }
  // What an interrupted batch left is brought back first, or dropped where
  // the file cannot be opened (it is about to be replaced as a whole).
  if (!medium().commits_together())
    for (std::size_t i = 0; i < files.size(); ++i) {
      // Scoped to one round, so the table is closed again before the files are replaced.
      std::unique_ptr<backend::Table> table;
      int code = open_recovered(*files[i].decl, table);
      if (code == kAccessDenied) {
        failed = i;
        return set_error(code);
      }
      if (code != 0 && code != kRebuild) journal::recover(*files[i].decl, nullptr);
    }
  return set_error(medium().restore(files, failed, replaced));
}

int restore(const FileDecl& decl, const std::string& path) {
  std::size_t failed, replaced;
  return restore({{&decl, path}}, failed, replaced);
}

namespace {
const char* refusal(int err) {
  switch (err) {
    case EROFS:
      return "read-only file system";
    case EACCES:
    case EPERM:
      return "permission denied (read-only directory or file)";
    default:
      return std::strerror(err);
  }
}
}  // namespace

// Why the file cannot be written, or "" when the file system shows no reason.
std::string write_refusal(const FileDecl& decl) {
  const std::string& dir = directory();
  const std::string path = dir + "/" + decl.file_name;
  // The directory counts too: SQLite makes its journal files beside the data file.
  if (::access(dir.c_str(), W_OK | X_OK) != 0) return refusal(errno);
  struct stat st;
  // A missing file is no refusal, as the directory was just found writable.
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? "" : refusal(errno);
  if (::access(path.c_str(), R_OK | W_OK) != 0) return refusal(errno);
  // For root, access() grants writing whatever the mode says, so a file of mode 0444 is caught by
  // its owner bit here.
  if ((st.st_mode & S_IWUSR) == 0) return refusal(EACCES);
  return "";
}

void cache(Key k, double share) {
  File::Impl* d = open_impl(*k.file);
  if (d) d->table->cache(share);
}

int writable(File& f) {
  File::Impl* d = open_impl(f);
  if (!d) return set_error(kFileNotOpen);
  return set_error(d->table->read_only() ? kReadOnlyRegister : 0);
}

std::string place(const FileDecl& decl) { return medium().place(decl); }
std::string reason(const FileDecl& decl) { return medium().reason(decl); }

int setup(const std::vector<const FileDecl*>& files, const SetupRoles& roles, SetupReport& report) {
  report = SetupReport{};
  return set_error(medium().setup(files, roles, report));
}

namespace detail {
std::vector<std::string> query_plans(File& f) {
  File::Impl* d = open_impl(f);
  return d ? d->table->plans() : std::vector<std::string>{};
}
}  // namespace detail

}  // namespace store
