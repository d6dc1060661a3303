#include "runtime/store/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "runtime/files.h"
#include "runtime/store/store.h"

namespace store {
namespace {

bool same_inode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string parent_of(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

int make_temp(std::string& tmpl) { return ::mkstemp(tmpl.data()); }

// -1 with errno EPERM, the store's own file `own` named in *which.
int refuse(const std::string& own, std::string* which) {
  if (which != nullptr) *which = own;
  errno = EPERM;
  return -1;
}

// The object path_fd looked at (its status left in st), opened by its /proc
// name, or by path where there is no /proc; closes path_fd. The descriptor,
// or -1 with errno (EPERM, *which named, for one of the store's own files).
int open_looked_at(int path_fd, const std::string& path, int flags, struct stat& st,
                   std::string* which) {
  if (::fstat(path_fd, &st) != 0) {
    const int err = errno;
    ::close(path_fd);
    errno = err;
    return -1;
  }
  std::string own;
  if (is_own_file(st, &own)) {
    ::close(path_fd);
    return refuse(own, which);
  }
  const std::string again = "/proc/self/fd/" + std::to_string(path_fd);
  const int reopen = flags & ~(O_CREAT | O_NOFOLLOW);  // the /proc name is a link
  int fd = ::open(again.c_str(), reopen | O_CLOEXEC);
  const int err = errno;
  ::close(path_fd);
  if (fd < 0 && err != ENOENT) {
    errno = err;
    return -1;
  }
  if (fd < 0) fd = ::open(path.c_str(), (flags & ~O_CREAT) | O_CLOEXEC);  // no /proc
  return fd;
}

}  // namespace

int open_checked(const std::string& path, int flags, mode_t mode, std::string* which) {
  std::string own;
  if (is_data_file(path, &own)) return refuse(own, which);
  for (int tries = 0; tries < 3; ++tries) {
    int path_fd = ::open(path.c_str(), O_PATH | O_CLOEXEC | (flags & O_NOFOLLOW));
    int fd = -1;
    struct stat st;
    if (path_fd >= 0) {
      fd = open_looked_at(path_fd, path, flags, st, which);
    } else if (errno == ELOOP && (flags & O_NOFOLLOW) != 0) {
      errno = EAGAIN;  // a link put there since the caller looked
      return -1;
    } else if (errno == ENOENT && (flags & O_CREAT) != 0) {
      // Nothing there: made new (O_EXCL, unless a dangling link names what
      // to make), so it is what was looked at.
      struct stat lst;
      const bool dangling = ::lstat(path.c_str(), &lst) == 0;
      fd = ::open(path.c_str(), flags | O_CLOEXEC | (dangling ? 0 : O_EXCL), mode);
      if (fd < 0 && errno == EEXIST) continue;  // made meanwhile: looked at again
      if (fd >= 0 && ::fstat(fd, &st) != 0) st = {};
    } else {
      return -1;
    }
    if (fd < 0) return -1;
    struct stat now;
    if (::fstat(fd, &now) != 0 || !same_inode(st, now) || is_own_file(now, &own)) {
      ::close(fd);
      if (!own.empty()) return refuse(own, which);
      continue;  // another object than the one looked at: again
    }
    return fd;
  }
  errno = EAGAIN;
  return -1;
}

int Output::open(const std::string& path, MakeTemp make, const char* tag) {
  // A path changed under the checks is looked at again, a few times.
  int err = EAGAIN;
  for (int tries = 0; tries < 3 && err == EAGAIN; ++tries) {
    abandon();
    err = open_once(path, make, tag);
  }
  if (err != 0) abandon();
  return err;
}

int Output::open_once(const std::string& path, MakeTemp make, const char* tag) {
  refused_.clear();
  path_ = path;
  if (path.empty()) return ENOENT;
  if (is_data_file(path, &refused_)) return EPERM;
  // A path that is no link itself is looked at without following one, so
  // that a link swapped in is seen; a link is followed to what it reaches.
  struct stat lst;
  const bool exists = ::lstat(path.c_str(), &lst) == 0;
  const bool link = exists && S_ISLNK(lst.st_mode);
  const int no_follow = exists && !link ? O_NOFOLLOW : 0;
  // A name for a descriptor (/dev/stdout, /dev/fd/N, /proc/self/fd/N) is
  // written through whatever it reaches: it is no file's name to replace.
  std::string to(4096, '\0');
  const ssize_t n = link ? ::readlink(path.c_str(), to.data(), to.size()) : 0;
  to.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  const bool names_fd = path.starts_with("/dev/fd/") || path.starts_with("/proc/") ||
                        to.starts_with("/proc/") || to.starts_with("/dev/fd/");
  int path_fd = ::open(path.c_str(), O_PATH | O_CLOEXEC | no_follow);
  if (path_fd < 0 && errno != ENOENT) return errno == ELOOP ? EAGAIN : errno;
  if (path_fd >= 0) {
    struct stat st;
    const int err = ::fstat(path_fd, &st) != 0 ? errno : 0;
    ::close(path_fd);
    if (err != 0) return err;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (!S_ISREG(st.st_mode) || names_fd) {
      const int truncate = S_ISREG(st.st_mode) ? O_TRUNC : 0;
      fd_ = open_checked(path, O_WRONLY | O_NOCTTY | no_follow | truncate, 0, &refused_);
      return fd_ >= 0 ? 0 : errno;
    }
  }
  // Written beside the name and renamed over it: the directory is held
  // from now on, so the name is checked in the directory the rename uses.
  dir_fd_ = ::open(parent_of(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd_ < 0) return errno;
  const std::size_t slash = path.find_last_of('/');
  name_ = slash == std::string::npos ? path : path.substr(slash + 1);
  struct stat dir_st;
  if (::fstat(dir_fd_, &dir_st) != 0) return errno;
  if (is_own_name(dir_st, name_, &refused_)) return EPERM;
  temp_ = parent_of(path) + "/.tarven-" + tag + ".XXXXXX";
  fd_ = (make != nullptr ? make : make_temp)(temp_);
  if (fd_ < 0) {
    int err = errno;
    temp_.clear();
    return err;
  }
  temp_name_ = temp_.substr(temp_.find_last_of('/') + 1);
  // The temporary file must be in the held directory (not in one swapped
  // in under its name), or the rename could not find it.
  struct stat made, there;
  if (::fstat(fd_, &made) != 0 ||
      ::fstatat(dir_fd_, temp_name_.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 ||
      !same_inode(made, there))
    return EAGAIN;
  return 0;
}

int Output::commit(bool sync) {
  if (fd_ < 0) return EBADF;
  int err = 0;
  if (!temp_.empty()) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd_, 0666 & ~mask) != 0) err = errno;
    if (err == 0 && sync && ::fsync(fd_) != 0) err = errno;
  }
  if (::close(fd_) != 0 && err == 0) err = errno;
  fd_ = -1;
  if (temp_.empty()) return err;
  if (err == 0 && ::renameat(dir_fd_, temp_name_.c_str(), dir_fd_, name_.c_str()) != 0) err = errno;
  if (err != 0) {
    abandon();
    return err;
  }
  temp_.clear();
  if (sync) rt::sync_directory(parent_of(path_));
  abandon();
  return 0;
}

void Output::abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) {
    if (dir_fd_ >= 0)
      ::unlinkat(dir_fd_, temp_name_.c_str(), 0);
    else
      ::unlink(temp_.c_str());
  }
  temp_.clear();
  if (dir_fd_ >= 0) ::close(dir_fd_);
  dir_fd_ = -1;
}

}  // namespace store
