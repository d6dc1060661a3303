// A file a verb or the printer writes at a path of the user's choosing,
// never one of the store's own files, however the path is spelt, linked or
// changed meanwhile: a device or FIFO (or a name for a descriptor, such as
// /dev/stdout) is written in place once the open descriptor is known not to
// be one of them; anything else (a regular file, a symbolic link, nothing
// yet) is written under a temporary name in the path's directory and
// renamed over the path's own name, so a link there is replaced, never
// followed.
#pragma once

#include <sys/types.h>

#include <string>

namespace store {

// open(2) of `path` with `flags` (O_CLOEXEC added) for a file written in
// place, such as a printer appended to: the object the path reaches is
// first held by a descriptor that can neither read nor write (O_PATH) and
// checked by device and inode, then that same object is opened. A missing
// file is made (with O_CREAT) and checked once open; with O_NOFOLLOW a
// link at the path gives EAGAIN (it was put there since the caller looked).
// The descriptor, or -1
// with errno set: EPERM when it is one of the store's files (*which names
// it; no descriptor that could drop a lock was opened on it, save for a
// file made at that moment by a dangling link).
int open_checked(const std::string& path, int flags, mode_t mode, std::string* which = nullptr);

class Output {
 public:
  // Makes a temporary file from a mkstemp template: the descriptor or -1.
  using MakeTemp = int (*)(std::string& tmpl);

  Output() = default;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output() { abandon(); }

  // 0 with fd() open for writing, or an errno: EPERM when the path reaches
  // one of the store's files (refused() then names it; nothing was opened
  // on it), EISDIR for a directory. `make` makes the temporary file
  // (mkstemp when null), e.g. one a stop signal removes, named
  // ".tarven-TAG.XXXXXX" in the path's directory.
  int open(const std::string& path, MakeTemp make = nullptr, const char* tag = "output");
  int fd() const { return fd_; }
  const std::string& refused() const { return refused_; }
  // The temporary file's path ("" when written in place).
  const std::string& temp() const { return temp_; }

  // Closes the descriptor and puts the file in place (mode as for any new
  // file under the umask; synced first when `sync`): 0 or an errno, the
  // temporary file removed on failure. fd() is closed either way.
  int commit(bool sync);
  // Closes and removes the temporary file; nothing changes at the path.
  void abandon();

 private:
  int open_once(const std::string& path, MakeTemp make, const char* tag);
  int fd_ = -1;
  int dir_fd_ = -1;  // the directory the name is renamed in, as first found
  std::string path_, name_, temp_name_, temp_, refused_;
};

}  // namespace store
