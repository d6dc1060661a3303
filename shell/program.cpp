#include "shell/program.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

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

std::string help_file_of(const std::string& data_dir) {
  std::string own = data_dir + "/TARVEN.HLP";
  struct stat st;
  if (::stat(own.c_str(), &st) == 0) return own;
  std::error_code failed;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", failed);
  if (failed) return own;
  const std::filesystem::path installed =
      program.parent_path().parent_path() / "share/tarven/TARVEN.HLP";
  return ::stat(installed.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? installed.string() : own;
}
