// print_report DIR agencies|current OUT: one report printed as the report
// menu prints it, onto a file printer at OUT, from the data files in DIR
// (or the register TARVEN_DATABASE names): the printed report the web
// view's PDF is compared with.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "data/globals.h"
#include "data/procedures.h"
#include "runtime/clock.h"
#include "runtime/printer/printer.h"
#include "runtime/store/backend.h"
#include "runtime/store/postgres/postgres.h"
#include "runtime/store/store.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: print_report DIR agencies|current OUT\n");
    return 2;
  }
  const std::string which = argv[2];
  store::set_directory(argv[1]);
  if (const char* database = std::getenv("TARVEN_DATABASE"); database && *database) {
    std::string why;
    auto medium = store::pg::connect(database, why);
    if (!medium) {
      std::fprintf(stderr, "%s\n", why.c_str());
      return 2;
    }
    store::backend::set_backend(std::move(medium));
  }
  for (const DataFile& f : kDataFiles)
    if (store::open_readable(*f.file) != 0) {
      std::fprintf(stderr, "%s: %s\n", f.name, store::error().c_str());
      return 2;
    }
  TODAYDATE = rt::today();
  printer::set_destination(argv[3]);
  printer::begin_document(which == "current" ? "List of Current Contacts"
                                             : "Agency / Branch Listing");
  if (which == "current")
    RPTCURRENT();
  else
    RPTAGENCY();
  printer::end_document();
  store::close_all();
  return 0;
}
