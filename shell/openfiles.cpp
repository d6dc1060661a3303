// Start-up: open the five data files in order, creating a missing one and
// rebuilding a missing key, and stop on anything else. An existing file is
// never replaced: only "FILE NOT FOUND" leads to create, and the store's
// create refuses to overwrite.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "data/globals.h"
#include "data/procedures.h"
#include "runtime/screen/screen.h"
#include "runtime/store/store.h"

namespace {
// The path as one word of a shell command line.
std::string shell_quoted(const std::string& path) {
  if (path.find_first_not_of(
          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+") ==
      std::string::npos)
    return path;
  std::string out = "'";
  for (char c : path) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// What the operator reads once the terminal is given back: the stop
// message's words, the place that was tried and why it failed. Worked out
// from the directory and the file, never by opening a data file.
std::string told_on_quit(const char* name, const store::File& file) {
  const std::string& dir = store::directory();
  const std::string path = dir + "/" + file.decl().file_name;
  const std::string said = std::string(name) + ": " + store::error() + ": ";
  // A table on a server: named as such, with the server's reason.
  if (const std::string table = store::place(file.decl()); table != file.decl().file_name) {
    const std::string why = store::reason(file.decl());
    return said + table + (why.empty() ? "" : ": " + why);
  }
  switch (store::errorcode()) {
    case store::kPathNotFound: {
      struct stat st;
      int err = ::stat(dir.c_str(), &st) != 0 ? errno : ENOTDIR;
      const char* why = err == ENOENT    ? "no such directory"
                        : err == ENOTDIR ? "not a directory"
                                         : std::strerror(err);
      std::string told = said + dir + " (" + why + ")";
      // The program never makes it (an unmounted share must not start an
      // empty register): say how to.
      if (err == ENOENT)
        told += "\nto start a new register there: mkdir -p " + shell_quoted(dir) +
                "\nor name another: tarven --data-dir DIR (or TARVEN_DIR, or data-dir in "
                "~/.config/tarven/tarven.conf)";
      return told;
    }
    case store::kAccessDenied:
      if (std::string why = store::write_refusal(file.decl()); !why.empty())
        return said + path + ": " + why;
      return said + path + " is held by another copy of the program";
    default:
      return said + (store::open_detail().empty() ? path : store::open_detail());
  }
}

// The stop message repeats until the operator ends the program (Esc in the
// stop message).
[[noreturn]] void refuse(const DataFile& f) {
  const std::string shown = std::string(f.name) + ": " + store::error();
  const std::string on_quit = told_on_quit(f.name, *f.file);
  for (;;) screen::stop(shown, on_quit);
}
}  // namespace

void G_OPENFILES() {
  for (const DataFile& f : kDataFiles) {
    screen::show(25, 1, screen::center(std::string("OPENING FILE: ") + f.name, 80));
    screen::flush();
    store::open(*f.file);
    if (store::error().empty()) continue;
    switch (store::errorcode()) {
      case store::kRebuild:
        screen::sethue(0, 7);
        screen::show(25, 1, screen::center(std::string("REBUILDING KEY FILES FOR ") + f.name, 80));
        screen::flush();
        store::build(*f.file);
        screen::sethue(7, 0);
        screen::blank(25, 1, 1, 80);
        // A rebuild that fails leaves the file unusable: say so rather than
        // run on without it.
        if (store::errorcode() != 0) refuse(f);
        break;
      case store::kFileNotFound:
        store::create(*f.file);
        // Likewise a create that fails (a read-only directory, a full disk).
        if (store::errorcode() != 0) refuse(f);
        break;
      default:
        refuse(f);
    }
  }
  screen::blank(1, 1, 25, 80);
}
