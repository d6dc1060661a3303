/*
 * Builds the copy under a second name and swaps it in at the end; err holds the first failure,
 * which skips the rename and leaves the old target as it was.
 */
#include "cli/copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace cli {

std::string copy_file(const std::string& from, const std::string& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return from + ": " + std::strerror(errno);
  const std::string tmp = to + ".tmp";
  int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    int e = errno;
    ::close(in);
    return tmp + ": " + std::strerror(e);
  }
  char buf[1 << 16];
  ssize_t n;
  int err = 0;
  while ((n = ::read(in, buf, sizeof buf)) > 0 && err == 0)
    for (ssize_t done = 0; done < n;) {
      // write may take fewer bytes than asked: if 40000 of 65536 go out, the next call sends the
      // remaining 25536 from buf + 40000.
      ssize_t w = ::write(out, buf + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        err = errno;
        break;
      }
      done += w;
    }
  if (n < 0 && err == 0) err = errno;
  if (err == 0 && ::fsync(out) != 0) err = errno;
  ::close(in);
  if (::close(out) != 0 && err == 0) err = errno;
  if (err == 0 && std::rename(tmp.c_str(), to.c_str()) != 0) err = errno;
  if (err == 0) return "";
  ::unlink(tmp.c_str());
  return to + ": " + (err == ENOSPC ? std::string("DISK FULL") : std::strerror(err));
}

}  // namespace cli
