/*
 * Flushes directories and probes processes through POSIX calls, dropping any open or fsync error.
 */
#include "runtime/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace rt {

void sync_directory(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

void sync_directory_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
  // A path like "/a" leaves an empty prefix, meaning the root.
  sync_directory(dir.empty() ? "/" : dir);
}

bool process_gone(const std::string& pid) {
  const long n = std::strtol(pid.c_str(), nullptr, 10);
  // Signal 0 only probes; EPERM still means a live process, and zero or negatives would address
  // process groups.
  return n > 0 && n <= INT_MAX && ::kill(static_cast<pid_t>(n), 0) != 0 && errno == ESRCH;
}

}  // namespace rt
