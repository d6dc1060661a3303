// tarven count FILE: the number of records of a data file.
#include <cstdio>

#include "cli/common.h"
#include "runtime/store/store.h"

namespace cli {

int run_count(int argc, char** argv) {
  CLI::App app{"Counts the records of a data file."};
  prepare(app, "count");
  std::string name;
  app.add_option("FILE", name, "the data file")->required();
  if (int rc = parse(app, argc, argv); rc >= 0) return rc;
  const DataFile* f = find_file(name);
  if (f == nullptr) {
    say("no data file " + name);
    return kCannotRun;
  }
  if (int rc = open_for_reading({f}); rc != 0) return rc;
  std::printf("%ld\n", static_cast<long>(store::count(*f->file)));
  return kDone;
}

}  // namespace cli
