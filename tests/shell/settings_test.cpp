#include "shell/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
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

  s = parse({"--data-dir", "/d", "--printer=/dev/usb/lp0"});
  EXPECT_EQ(s.data_dir, "/d");
  EXPECT_EQ(s.printer, "/dev/usb/lp0");
  unsetenv("TARVEN_DIR");
  unsetenv("TARVEN_PRINTER");
}

TEST(Settings, UnknownOrIncompleteOptionsAreErrors) {
  EXPECT_FALSE(parse({"--bogus"}).error.empty());
  EXPECT_FALSE(parse({"--data-dir"}).error.empty());
  EXPECT_TRUE(parse({"--version"}).show_version);
  EXPECT_TRUE(parse({"--help"}).show_help);
}

}  // namespace
