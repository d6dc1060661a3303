#include "shell/program.h"

#include "data/procedures.h"
#include "runtime/screen/screen.h"
#include "runtime/store/store.h"

void run_main_procedure(const std::string& help_file) {
  screen::sethue(7, 0);
  screen::blank(1, 1, 25, 80);
  // A help file planted as a link to a data file is never read.
  screen::help(store::is_data_file(help_file) ? std::string() : help_file);
  G_OPENFILES();
  // From here on every window is drawn in its own colours.
  screen::sethue();
  MENU();
}
