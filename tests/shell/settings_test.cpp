#include "shell/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

Settings parse(std::vector<const char*> args) {
  args.insert(args.begin(), "tarven");
  return read_settings(static_cast<int>(args.size()), const_cast<char**>(args.data()));
}

TEST(Settings, EnvironmentThenCommandLine) {
  setenv("HOME", "/home/op", 1);
  unsetenv("TARVEN_DIR");
  unsetenv("TARVEN_PRINTER");
  Settings s = parse({});
  EXPECT_EQ(s.data_dir, "/home/op/TARVEN");
  EXPECT_EQ(s.printer, "/home/op/TARVEN/PRN.TXT");

  setenv("TARVEN_DIR", "/srv/reg/", 1);
  setenv("TARVEN_PRINTER", "|lp", 1);
  s = parse({});
  EXPECT_EQ(s.data_dir, "/srv/reg");
  EXPECT_EQ(s.printer, "|lp");

  EXPECT_EQ(s.database, "");
  setenv("TARVEN_DATABASE", "dbname=reg", 1);
  EXPECT_EQ(parse({}).database, "dbname=reg");

  s = parse({"--data-dir", "/d", "--printer=/dev/usb/lp0", "--database", "dbname=other"});
  EXPECT_EQ(s.data_dir, "/d");
  EXPECT_EQ(s.printer, "/dev/usb/lp0");
  EXPECT_EQ(s.database, "dbname=other");
  EXPECT_EQ(s.database_arg, 5);  // the value, where its password is hidden
  s = parse({"--database=postgresql:///reg", "export"});
  EXPECT_EQ(s.database, "postgresql:///reg");
  EXPECT_EQ(s.database_arg, 1);
  EXPECT_EQ(s.verb, 2);
  unsetenv("TARVEN_DIR");
  unsetenv("TARVEN_PRINTER");
  unsetenv("TARVEN_DATABASE");
}

// A relative directory names a place under the directory the program was
// started in, and the default printer file follows it.
TEST(Settings, RelativeDirectoryIsTakenFromTheStartingDirectory) {
  namespace fs = std::filesystem;
  const fs::path before = fs::current_path();
  const fs::path start = fs::temp_directory_path();
  fs::current_path(start);
  const std::string here = fs::current_path().string();
  struct Case {
    const char* env;
    std::vector<const char*> args;
    std::string expected;
  };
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

}  // namespace
