/*
 * Merges settings from the command line, the environment and up to two settings files into one
 * Settings. The arguments are scanned first, but the values are laid down weakest first: default
 * directory, system file, user file, environment, command line. Each source fills its own Given,
 * and apply copies just the members that were set. The first error ends the scan or the file
 * reading and is handed back as text in Settings::error, for the caller to print. The data
 * directory is made whole, and the default printer path built from it, after the last merge.
 */
#include "shell/settings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

namespace {
// An unset variable and an empty one both come back as "", so callers cannot tell them apart and
// treat both as not given.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

// A relative directory is taken from the directory the program was started
// in, once, so that every path made from it (and every message naming it)
// is whole. Only "./" is dropped: ".." is left to the file system, which
// knows about symbolic links.
std::string from_start_directory(std::string dir) {
  if (dir.empty() || dir.front() == '/') return dir;
  while (dir.starts_with("./")) dir.erase(0, dir.find_first_not_of('/', 2));
  // What is left of "./" is already empty, as the erase takes the whole string when nothing
  // follows the slashes. Clearing "." as well lets both spellings give the plain current directory
  // rather than a path ending in "/.".
  if (dir == ".") dir.clear();
  std::error_code failed;
  std::string cwd = std::filesystem::current_path(failed).string();
  // With the current directory unreadable the path has to stay relative. An emptied one becomes
  // "." again, because "" would turn later paths such as dir + "/PRN.TXT" into paths at the root.
  if (failed) return dir.empty() ? "." : dir;
  if (dir.empty()) return cwd;
  // In the root directory "data" gives "/data"; the general form would give "//data".
  return cwd == "/" ? "/" + dir : cwd + "/" + dir;
}

// Values given by one source; unset ones are left to the sources below it.
struct Given {
  // Optional, because an empty string is a value too: "--printer=" overrides the printer of the
  // files and the environment with "", which then selects the default PRN.TXT.
  std::optional<std::string> data_dir, printer, database;
  std::optional<bool> monochrome;
};

// The result says whether the word was recognised, and the setting itself goes to out. Both
// assignments are written so that the return is true; an unknown word leaves out untouched. Case
// matters: "Yes" is not accepted.
bool yes_no(std::string_view v, bool& out) {
  for (const char* yes : {"yes", "true", "on", "1"})
    if (v == yes) return out = true;
  for (const char* no : {"no", "false", "off", "0"})
    if (v == no) return !(out = false);
  return false;
}

// The result points into the caller's text, so it lasts no longer than that text. A carriage
// return is dropped at the end, which lets files with CRLF line ends work.
std::string_view trimmed(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r'))
    v.remove_suffix(1);
  return v;
}

// Reads a settings file of `key = value` lines (blank lines and # comments
// aside). A missing file gives nothing; anything else that keeps it from
// being read, or a line that is not a setting, is an error naming the file
// and the line.
std::string read_file(const std::string& path, Given& g) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // ENOTDIR means that a parent in the path is a plain file, so the settings file cannot exist
    // there either.
    if (errno == ENOENT || errno == ENOTDIR) return "";
    return path + ": " + std::strerror(errno);
  }
  std::string text;
  int line_no = 0;
  while (std::getline(in, text)) {
    ++line_no;
    const std::string at = path + ":" + std::to_string(line_no) + ": ";
    std::string_view line = trimmed(text);
    if (line.empty() || line.front() == '#') continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return at + "not a setting (key = value)";
    const std::string_view key = trimmed(line.substr(0, eq)), value = trimmed(line.substr(eq + 1));
    if (value.empty()) return at + std::string(key) + " has no value";
    if (key == "data-dir") {
      std::string dir(value);
      // Dropping just the "~" keeps the slash: with HOME=/home/u, "~/reg" becomes "/home/u/reg".
      // Forms such as "~" alone or "~name/reg" are not expanded and fail the next test.
      if (dir.starts_with("~/")) dir = env("HOME") + dir.substr(1);
      if (dir.front() != '/') return at + "data-dir must be an absolute path (or ~/...)";
      g.data_dir = dir;
    } else if (key == "printer") {
      g.printer = std::string(value);
    } else if (key == "database") {
      g.database = std::string(value);
    } else if (key == "monochrome") {
      bool on;
      if (!yes_no(value, on)) return at + "monochrome takes yes or no";
      g.monochrome = on;
    } else {
      return at + "unknown setting " + std::string(key) +
             " (data-dir, printer, database, monochrome)";
    }
  }
  // getline stops the loop both at the end of the file and on a read error; the bad bit tells the
  // two apart, so a half-read file is not taken for a complete one.
  if (in.bad()) return path + ": " + std::strerror(errno);
  return "";
}

// The values of the later sources replace those of the earlier.
void apply(Settings& s, const Given& g) {
  if (g.data_dir) s.data_dir = *g.data_dir;
  if (g.printer) s.printer = *g.printer;
  if (g.database) s.database = *g.database;
  if (g.monochrome) s.monochrome = *g.monochrome;
}

std::string user_file() {
  std::string base = env("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is to be ignored.
  if (base.empty() || base.front() != '/') {
    const std::string home = env("HOME");
    // With no home directory there is no user file; the caller skips an empty path.
    if (home.empty()) return "";
    base = home + "/.config";
  }
  return base + "/tarven/tarven.conf";
}
}  // namespace

Settings read_settings(int argc, char** argv, const char* system_file) {
  Settings s;
  Given line, environment;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    // Takes the next argument as the value, whatever it looks like, and moves i past it so that
    // the loop does not read it again. With no argument left it sets the error and leaves out
    // unset.
    auto value = [&](std::optional<std::string>& out) {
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
      value(line.data_dir);
    } else if (a.starts_with("--data-dir=")) {
      line.data_dir = std::string(a.substr(11));
    } else if (a == "--database") {
      value(line.database);
      // Must follow value(), which has moved i: the index is then that of the connection string
      // itself, the argument main passes to hide_secret. In the "--database=" form it is the whole
      // argument.
      s.database_arg = i;
    } else if (a.starts_with("--database=")) {
      line.database = std::string(a.substr(11));
      s.database_arg = i;
    } else if (a == "--monochrome") {
      line.monochrome = true;
    } else if (a == "--printer") {
      value(line.printer);
    } else if (a.starts_with("--printer=")) {
      line.printer = std::string(a.substr(10));
    } else if (!a.starts_with("-")) {
      // The verb: every setting the verbs share (the data directory; a
      // database connection beside it) is read above, before it.
      s.verb = i;
      // Arguments after the verb are left unread, even those starting with '-', and main passes
      // them on with the verb as the first.
      break;
    } else {
      s.error = "unknown option: " + std::string(a);
    }
    if (!s.error.empty()) break;
  }
  for (auto [name, to] : {std::pair{"TARVEN_DIR", &environment.data_dir},
                          {"TARVEN_PRINTER", &environment.printer},
                          {"TARVEN_DATABASE", &environment.database}})
    if (std::string v = env(name); !v.empty()) *to = v;
  // A non-empty NO_COLOR wins whatever its value. Otherwise "1" alone turns monochrome on; another
  // value such as "0" stores false, which overrides a "monochrome = yes" from a file.
  if (!env("NO_COLOR").empty())
    environment.monochrome = true;
  else if (std::string v = env("TARVEN_MONOCHROME"); !v.empty())
    environment.monochrome = v == "1";

  const std::string home = env("HOME");
  s.data_dir = (home.empty() ? std::string(".") : home) + "/TARVEN";
  // Help and version need no settings, and still show with a bad file.
  if (s.error.empty() && !s.show_help && !s.show_version) {
    // The user file comes second so that its values replace the system file's. A fresh Given for
    // each file means that one with an error contributes nothing.
    for (const std::string& path : {std::string(system_file ? system_file : ""), user_file()}) {
      if (path.empty()) continue;
      Given from_file;
      s.error = read_file(path, from_file);
      if (!s.error.empty()) {
        // Tells main to leave out the usage text, which it prints after command-line errors.
        s.error_in_file = true;
        break;
      }
      apply(s, from_file);
    }
  }
  apply(s, environment);
  apply(s, line);
  s.data_dir = from_start_directory(s.data_dir);
  while (s.data_dir.size() > 1 && s.data_dir.back() == '/') s.data_dir.pop_back();
  // Needs the final data directory, so it stays after the merging and the slash trimming. A
  // printer that was given is kept as written.
  if (s.printer.empty()) s.printer = s.data_dir + "/PRN.TXT";
  return s;
}

// The text holds a literal "%d", so it must be printed as an argument to "%s", as main does, and
// never as the format string itself.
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
         "Settings (the command line wins over the environment, the environment over\n"
         "the settings files):\n"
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
         "Settings files: $XDG_CONFIG_HOME/tarven/tarven.conf (else\n"
         "~/.config/tarven/tarven.conf), over /etc/tarven.conf. Lines of key = value,\n"
         "# for a comment; the keys: data-dir (an absolute path or ~/...), printer,\n"
         "database, monochrome (yes or no). A line that is not one of them is an error\n"
         "naming the file and the line.\n"
         "\n"
         "The terminal's cursor stands on the selection (a list's bar, a menu's\n"
         "highlighted choice) even while it is hidden, for screen readers, and the\n"
         "window title names the screen shown.\n";
}
