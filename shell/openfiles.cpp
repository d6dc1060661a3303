// Start-up: open the five data files in order, creating a missing one and
// rebuilding a missing key, and stop on anything else. An existing file is
// never replaced: only "FILE NOT FOUND" leads to create, and the store's
// create refuses to overwrite.
#include <string>

#include "data/globals.h"
#include "data/procedures.h"
#include "runtime/screen/screen.h"
#include "runtime/store/store.h"

namespace {
// The stop message repeats, with the error read afresh, until the operator
// ends the program (Esc in the stop message).
[[noreturn]] void refuse(const char* name) {
  for (;;) screen::stop(std::string(name) + ": " + store::error());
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
        if (store::errorcode() != 0) refuse(f.name);
        break;
      case store::kFileNotFound:
        store::create(*f.file);
        // Likewise a create that fails (a read-only directory, a full disk).
        if (store::errorcode() != 0) refuse(f.name);
        break;
      default:
        refuse(f.name);
    }
  }
  screen::blank(1, 1, 25, 80);
}
