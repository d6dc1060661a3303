/*
 * Copies a file in blocks of 64 KiB into a store::Output, whose commit puts it in place once
 * everything is written. An error on the way skips the commit and comes back as text.
 */
#include "cli/copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "runtime/store/output.h"
#include "runtime/store/store.h"

namespace cli {

std::string copy_file(const std::string& from, const std::string& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return from + ": " + std::strerror(errno);
  store::Output output;
  if (int err = output.open(to); err != 0) {
    ::close(in);
    if (err == EPERM && !output.refused().empty())
      return to + ": is " + store::describe_own(output.refused()) + ": refused";
    return to + ": " + std::strerror(err);
  }
  const int out = output.fd();
  char buf[1 << 16];
  ssize_t n;
  int err = 0;
  while ((n = ::read(in, buf, sizeof buf)) > 0 && err == 0)
    for (ssize_t done = 0; done < n;) {
      // write may take fewer bytes than asked, so the rest of the block is offered again from
      // done.
      ssize_t w = ::write(out, buf + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        err = errno;
        break;
      }
      done += w;
    }
  // After a failed write the loop still reads once more, so the write's error is kept over a
  // read's.
  if (n < 0 && err == 0) err = errno;
  ::close(in);
  if (err == 0) err = output.commit(true);
  if (err == 0) return "";
  return to + ": " + (err == ENOSPC ? std::string("DISK FULL") : std::strerror(err));
}

}  // namespace cli
