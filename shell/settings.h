// The program's two settings: the data directory (standing for the fixed
// directory of the design) and the printer destination. Read from the
// environment (TARVEN_DIR, TARVEN_PRINTER) and the command line
// (--data-dir, --printer), the command line winning. Options end at the
// first argument that is not one: the command-line verb, which gets the
// rest (settings every verb shares are read here, before it).
#pragma once

#include <string>

struct Settings {
  std::string data_dir;
  std::string printer;
  bool show_version = false;
  bool show_help = false;
  int verb = 0;       // index in argv of the verb; 0: none, the screens run
  std::string error;  // non-empty: the command line was not understood
};

Settings read_settings(int argc, char** argv);
const char* usage_text();
