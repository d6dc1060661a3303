/*
 * Builds one Settings value from the environment and the command line. Environment values go in
 * first and the argument loop writes over them, which is how the command line wins; the loop ends
 * at the verb or at the first error. Only after it is the data directory made whole and the
 * default printer file placed inside it, so that order has to stay. Nothing is printed here:
 * errors and the help and version flags go back to the caller in the result.
 */
#include "shell/settings.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace {
// An unset variable and one set to nothing both come back as "", so callers test only for empty.
// The null test is needed because a std::string cannot be built from a null pointer.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

// A relative directory is taken from the directory the program was started
// in, once, so that every path made from it (and every message naming it)
// is whole. Only "./" is dropped: ".." is left to the file system, which
// knows about symbolic links.
std::string from_start_directory(std::string dir) {
  // Started in /home/op, "./data" and ".//data" both give "/home/op/data", while "../data" gives
  // "/home/op/../data".
  if (dir.empty() || dir.front() == '/') return dir;
  while (dir.starts_with("./")) dir.erase(0, dir.find_first_not_of('/', 2));
  // The loop has already emptied "./"; with "." emptied too, an empty dir now means the start
  // directory itself.
  if (dir == ".") dir.clear();
  std::error_code failed;
  std::string cwd = std::filesystem::current_path(failed).string();
  // When the start directory cannot be found out, the path stays relative instead of an exception
  // being thrown.
  if (failed) return dir.empty() ? "." : dir;
  if (dir.empty()) return cwd;
  return cwd == "/" ? "/" + dir : cwd + "/" + dir;
}
}  // namespace

Settings read_settings(int argc, char** argv) {
  Settings s;
  s.data_dir = env("TARVEN_DIR");
  if (s.data_dir.empty()) {
    std::string home = env("HOME");
    s.data_dir = (home.empty() ? std::string(".") : home) + "/TARVEN";
  }
  s.printer = env("TARVEN_PRINTER");
  s.database = env("TARVEN_DATABASE");
  // NO_COLOR counts with any non-empty value, even "0"; TARVEN_MONOCHROME counts only as exactly
  // "1".
  s.monochrome = !env("NO_COLOR").empty() || env("TARVEN_MONOCHROME") == "1";
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    // Moves i onto the value, so the loop does not read it again as an option. The value is taken
    // as it stands, even when it begins with a dash.
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) {
        s.error = std::string(a) + " needs a value";
        return;
      }
      out = argv[++i];
    };
    if (a == "--version") {
      s.show_version = true;
    } else if (a == "--help" || a == "-h") {
      s.show_help = true;
    } else if (a == "--data-dir") {
      value(s.data_dir);
    } else if (a.starts_with("--data-dir=")) {
      s.data_dir = std::string(a.substr(11));
    } else if (a == "--database") {
      value(s.database);
      // value() has moved i, so this is the index of the value itself; in the "=" form it is the
      // index of the whole argument.
      s.database_arg = i;
    } else if (a.starts_with("--database=")) {
      s.database = std::string(a.substr(11));
      s.database_arg = i;
    } else if (a == "--monochrome") {
      s.monochrome = true;
    } else if (a == "--printer") {
      value(s.printer);
    } else if (a.starts_with("--printer=")) {
      s.printer = std::string(a.substr(10));
    } else if (!a.starts_with("-")) {
      // The verb: every setting the verbs share (the data directory; a
      // database connection beside it) is read above, before it.
      s.verb = i;
      break;
    } else {
      s.error = "unknown option: " + std::string(a);
    }
    // Stopping here keeps a later argument from replacing the first error's text.
    if (!s.error.empty()) break;
  }
  s.data_dir = from_start_directory(s.data_dir);
  while (s.data_dir.size() > 1 && s.data_dir.back() == '/') s.data_dir.pop_back();
  // An empty TARVEN_PRINTER or "--printer=" also ends here. A destination that was given is kept
  // as written, not made absolute.
  if (s.printer.empty()) s.printer = s.data_dir + "/PRN.TXT";
  return s;
}

// The text contains "%d", so it must be written out as plain text and never used as a printf
// format.
const char* usage_text() {
  return "Usage: tarven [--data-dir DIR] [--database URL] [--printer DEST] [--monochrome]\n"
         "              [--version] [--help]\n"
         "       tarven [--data-dir DIR] [--database URL] COMMAND [ARGUMENTS...]\n"
         "\n"
         "Harrowdale keeps a register of agencies, their branches and staff, and a\n"
         "log of contacts with them, and prints three reports. Without a COMMAND\n"
         "it runs on the terminal's screen; a COMMAND works on the data files\n"
         "from the command line.\n"
         "\n"
         "Settings (the command line wins over the environment):\n"
         "  --data-dir DIR   TARVEN_DIR      directory of the data files AGENCY.DAT,\n"
         "                                   BRANCH.DAT, STAFF.DAT, CONTACT.DAT,\n"
         "                                   LOCATION.DAT and the help file TARVEN.HLP\n"
         "                                   (default: $HOME/TARVEN; it must exist)\n"
         "  --database URL   TARVEN_DATABASE the data files as tables of a PostgreSQL\n"
         "                                   database, shared by several operators: a\n"
         "                                   libpq connection string or URI, e.g.\n"
         "                                   postgresql:///tarven?host=/run/postgresql\n"
         "                                   (the data directory still holds the help\n"
         "                                   file and the default printer file; keep a\n"
         "                                   password in ~/.pgpass, not here)\n"
         "  --printer DEST   TARVEN_PRINTER  where reports are printed: a file or device\n"
         "                                   path (appended in binary), |command to\n"
         "                                   pipe to a spooler, e.g. '|lp', or pdf:PATH\n"
         "                                   to make each report one PDF at PATH (%d in\n"
         "                                   PATH: the date and time the report began)\n"
         "                                   (default: PRN.TXT in the data directory)\n"
         "  --monochrome     TARVEN_MONOCHROME=1 (or NO_COLOR set)\n"
         "                                   no colour: the selection and the field\n"
         "                                   being edited in reverse video, titles\n"
         "                                   and messages in bold\n"
         "  --version        print the version and exit\n"
         "  --help           print this text and exit\n"
         "\n"
         "The terminal's cursor stands on the selection (a list's bar, a menu's\n"
         "highlighted choice) even while it is hidden, for screen readers, and the\n"
         "window title names the screen shown.\n";
}
