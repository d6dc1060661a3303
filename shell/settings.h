// The program's settings: the data directory (standing for the fixed
// directory of the design), the printer destination and the database that
// holds the data files instead of the directory. Read from the settings
// files (the system's, then the user's $XDG_CONFIG_HOME/tarven/tarven.conf),
// the environment (TARVEN_DIR, TARVEN_PRINTER, TARVEN_DATABASE) and the
// command line (--data-dir, --printer, --database), each source winning
// over the ones before it. Options end at the
// first argument that is not one: the command-line verb, which gets the
// rest (settings every verb shares are read here, before it).
#pragma once

#include <string>

struct Settings {
  std::string data_dir;
  std::string printer;
  std::string database;  // a libpq connection string or URI; "": the files
  int database_arg = 0;  // index in argv of the text holding --database's value
  bool show_version = false;
  bool show_help = false;
  // No colour on the screen: --monochrome, TARVEN_MONOCHROME=1, or NO_COLOR
  // set to anything.
  bool monochrome = false;
  int verb = 0;                // index in argv of the verb; 0: none, the screens run
  std::string error;           // non-empty: the command line was not understood
  bool error_in_file = false;  // the error is a settings file's ("FILE:LINE: why")
};

// `system_file`: the settings file every user of the machine shares (the
// build names it); nullptr or "" for none.
Settings read_settings(int argc, char** argv, const char* system_file = nullptr);
const char* usage_text();
