/*
 * Checks how read_settings() merges the command line, the environment and the settings files, and
 * that the manual page names what usage_text() prints. Most tests go through parse(), which puts a
 * program name before the arguments and steers away from any user settings file; the last one
 * calls read_settings() directly with files it writes itself. The environment and the current
 * directory belong to the whole process, so the tests set or unset variables before reading and
 * put things back afterwards. A value left behind would change what a later read returns.
 */
#include "shell/settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The settings from `args` and the environment, with no settings file.
Settings parse(std::vector<const char*> args) {
  setenv("XDG_CONFIG_HOME", "/nonexistent/tarven-tests", 1);
  // The program name takes slot 0, so the indices the tests expect count from 1. The vector has no
  // null pointer at its end as main's argv has; the count passed along is its only bound.
  args.insert(args.begin(), "tarven");
  return read_settings(static_cast<int>(args.size()), const_cast<char**>(args.data()));
}

TEST(Settings, EnvironmentThenCommandLine) {
  // A fixed HOME makes the defaults predictable: with neither variable set, the directory is HOME
  // plus /TARVEN and the printer is PRN.TXT inside it.
  setenv("HOME", "/home/op", 1);
  unsetenv("TARVEN_DIR");
  unsetenv("TARVEN_PRINTER");
  Settings s = parse({});
  EXPECT_EQ(s.data_dir, "/home/op/TARVEN");
  EXPECT_EQ(s.printer, "/home/op/TARVEN/PRN.TXT");

  // The slash at the end is dropped, so paths can be joined to data_dir with a single slash.
  setenv("TARVEN_DIR", "/srv/reg/", 1);
  setenv("TARVEN_PRINTER", "|lp", 1);
  s = parse({});
  EXPECT_EQ(s.data_dir, "/srv/reg");
  EXPECT_EQ(s.printer, "|lp");

  EXPECT_EQ(s.database, "");
  setenv("TARVEN_DATABASE", "dbname=reg", 1);
  EXPECT_EQ(parse({}).database, "dbname=reg");

  // The three variables are still set here, so this shows the command line winning over each. Both
  // spellings are used, a separate value and one after "=". Counting from the program name at 0,
  // --database is 4 and its value 5.
  s = parse({"--data-dir", "/d", "--printer=/dev/usb/lp0", "--database", "dbname=other"});
  EXPECT_EQ(s.data_dir, "/d");
  EXPECT_EQ(s.printer, "/dev/usb/lp0");
  EXPECT_EQ(s.database, "dbname=other");
  EXPECT_EQ(s.database_arg, 5);  // the value, where its password is hidden
  // With "=" the value sits in the option's own argument, so database_arg is 1, the option itself,
  // and the verb follows at 2.
  s = parse({"--database=postgresql:///reg", "export"});
  EXPECT_EQ(s.database, "postgresql:///reg");
  EXPECT_EQ(s.database_arg, 1);
  EXPECT_EQ(s.verb, 2);
  unsetenv("TARVEN_DIR");
  unsetenv("TARVEN_PRINTER");
  unsetenv("TARVEN_DATABASE");
}

TEST(Settings, MonochromeFromTheOptionOrTheEnvironment) {
  // An empty NO_COLOR counts as not set, while "1" and "yes" both turn colour off.
  // TARVEN_MONOCHROME is read for its value: "0" leaves colour on.
  struct Case {
    const char* no_color;  // nullptr: unset
    const char* tarven_monochrome;
    bool option;
    bool monochrome;
  } cases[] = {
      {nullptr, nullptr, false, false}, {"", nullptr, false, false}, {"1", nullptr, false, true},
      {"yes", nullptr, false, true},    {nullptr, "1", false, true}, {nullptr, "0", false, false},
      {nullptr, nullptr, true, true},
  };
  for (const Case& c : cases) {
    // A nullptr has to unset the variable, not just skip it. Otherwise the "yes" of the fourth row
    // would still be there in the sixth, which expects colour.
    auto set = [](const char* name, const char* v) {
      if (v != nullptr)
        setenv(name, v, 1);
      else
        unsetenv(name);
    };
    set("NO_COLOR", c.no_color);
    set("TARVEN_MONOCHROME", c.tarven_monochrome);
    Settings s = c.option ? parse({"--monochrome"}) : parse({});
    EXPECT_EQ(s.error, "");
    EXPECT_EQ(s.monochrome, c.monochrome)
        << (c.no_color ? c.no_color : "-") << " "
        << (c.tarven_monochrome ? c.tarven_monochrome : "-") << " " << c.option;
  }
  unsetenv("NO_COLOR");
  unsetenv("TARVEN_MONOCHROME");
}

// A relative directory names a place under the directory the program was
// started in, and the default printer file follows it.
TEST(Settings, RelativeDirectoryIsTakenFromTheStartingDirectory) {
  namespace fs = std::filesystem;
  const fs::path before = fs::current_path();
  const fs::path start = fs::temp_directory_path();
  fs::current_path(start);
  // The name is read back after the change because the temporary directory may be reached through
  // a symbolic link, and the expected paths need the form current_path() reports.
  const std::string here = fs::current_path().string();
  struct Case {
    const char* env;
    std::vector<const char*> args;
    std::string expected;
  };
  // A leading "./" and a slash at the end go away and "." becomes the directory itself, but ".."
  // is kept as written: "../up" gives here + "/../up". The second row also shows the option
  // beating an absolute directory from the environment.
  const Case cases[] = {
      {"mydata", {}, here + "/mydata"},
      {"/abs", {"--data-dir", "./reg/"}, here + "/reg"},
      {nullptr, {"--data-dir=."}, here},
      {nullptr, {"--data-dir", "../up"}, here + "/../up"},
  };
  for (const Case& c : cases) {
    if (c.env != nullptr) setenv("TARVEN_DIR", c.env, 1);
    Settings s = parse(c.args);
    EXPECT_EQ(s.data_dir, c.expected) << (c.env ? c.env : "") << " " << c.args.size();
    EXPECT_EQ(s.printer, c.expected + "/PRN.TXT");
    unsetenv("TARVEN_DIR");
  }
  fs::current_path(before);
}

TEST(Settings, UnknownOrIncompleteOptionsAreErrors) {
  EXPECT_FALSE(parse({"--bogus"}).error.empty());
  EXPECT_FALSE(parse({"--data-dir"}).error.empty());
  EXPECT_FALSE(parse({"--database"}).error.empty());
  EXPECT_TRUE(parse({"--version"}).show_version);
  EXPECT_TRUE(parse({"--help"}).show_help);
}

// The manual page names every option and setting --help names.
TEST(Settings, TheManualPageNamesEveryOptionOfTheUsage) {
  std::ifstream in(MANUAL_PAGE_PATH);
  ASSERT_TRUE(in.good()) << MANUAL_PAGE_PATH;
  std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string usage = usage_text();
  for (std::size_t at = usage.find("--"); at != std::string::npos; at = usage.find("--", at + 2)) {
    // An option ends at the first character that is neither a small letter nor a hyphen, so
    // "--data-dir DIR" yields "--data-dir". The search then resumes two characters after the start
    // of this one.
    std::size_t end = usage.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", at + 2);
    std::string option = usage.substr(at, end - at);
    std::string roff;
    // The page escapes each hyphen for roff, so --data-dir is looked for as \-\-data\-dir.
    for (char ch : option) roff += ch == '-' ? std::string("\\-") : std::string(1, ch);
    EXPECT_NE(page.find(roff), std::string::npos) << option;
  }
  for (const char* setting :
       {"TARVEN_DIR", "TARVEN_PRINTER", "TARVEN_DATABASE", "TARVEN_MONOCHROME", "NO_COLOR"})
    EXPECT_NE(page.find(setting), std::string::npos) << setting;
}

}  // namespace

namespace {
// Each key of the settings files, the user's over the system's, the
// environment over both.
TEST(Settings, FilesGiveEveryKeyBelowTheEnvironment) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("tarven-conf-" + std::to_string(getpid()));
  fs::create_directories(root / "user/tarven");
  const std::string system = (root / "system.conf").string();
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // first read.
  std::ofstream(system) << "data-dir = /srv/system\nprinter = |lp -d hall\nmonochrome = on\n"
                           "database = dbname=system\n";
  std::ofstream(root / "user/tarven/tarven.conf")
      << "printer = pdf:/tmp/r-%d.pdf\nmonochrome = no\n";
  setenv("XDG_CONFIG_HOME", (root / "user").c_str(), 1);
  for (const char* v :
       {"TARVEN_DIR", "TARVEN_PRINTER", "TARVEN_DATABASE", "NO_COLOR", "TARVEN_MONOCHROME"})
    unsetenv(v);
  std::vector<const char*> args = {"tarven"};
  // Each call reads the files and the environment anew, so the edits made between calls below take
  // effect.
  auto read = [&] { return read_settings(1, const_cast<char**>(args.data()), system.c_str()); };
  // The files merge key by key. The printer and monochrome come from the user's file, whose "no"
  // beats the system's "on", while the directory and the database, missing there, come from the
  // system's.
  Settings s = read();
  EXPECT_EQ(s.error, "");
  EXPECT_EQ(s.data_dir, "/srv/system");
  EXPECT_EQ(s.printer, "pdf:/tmp/r-%d.pdf");
  EXPECT_EQ(s.database, "dbname=system");
  EXPECT_FALSE(s.monochrome);
  setenv("TARVEN_MONOCHROME", "1", 1);
  setenv("TARVEN_PRINTER", "|lp", 1);
  s = read();
  EXPECT_TRUE(s.monochrome);
  EXPECT_EQ(s.printer, "|lp");
  // Without a printer anywhere, the default follows the file's directory.
  std::ofstream(root / "user/tarven/tarven.conf") << "data-dir = /srv/user\n";
  unsetenv("TARVEN_PRINTER");
  // The system's printer still beats the default, although the directory now comes from the user's
  // file. Only once the system file is emptied does PRN.TXT under /srv/user apply.
  EXPECT_EQ(read().printer, "|lp -d hall");
  std::ofstream(system) << "";
  EXPECT_EQ(read().printer, "/srv/user/PRN.TXT");
  unsetenv("TARVEN_MONOCHROME");
  unsetenv("XDG_CONFIG_HOME");
  fs::remove_all(root);
}
}  // namespace
