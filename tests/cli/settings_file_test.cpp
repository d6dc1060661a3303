// The settings files through the real program: the user's file under
// $XDG_CONFIG_HOME (or ~/.config), the system's file below it, the
// environment and the command line above both, and a bad line refused with
// its file and line. The system file is that of a build of the program that
// names one in the build tree (tarven_etc); the program itself names
// /etc/tarven.conf.
#include <filesystem>

#include "tests/cli/support.h"
#include "tests/support/seed.h"

namespace cli_test {
namespace {
namespace fs = std::filesystem;

class SettingsFile : public Register {
 protected:
  // Two registers told apart by their one location.
  void SetUp() override {
    Register::SetUp();
    other_ = make_dir("other");
    for (const auto& [dir, name] : {std::pair{dir(), "Here"}, {other_, "There"}}) {
      write(dir + "/LOCATION.csv", "LOCATIONCODE,LOCATION\r\n01," + std::string(name) + "\r\n");
      Result r = run_in(dir, {"import", "location", dir + "/LOCATION.csv"});
      ASSERT_EQ(r.status, 0) << r.err;
    }
  }
  void user_file(const std::string& text) const {
    fs::create_directories(scratch() + "/config/tarven");
    write(scratch() + "/config/tarven/tarven.conf", text);
  }
  // Which register `export location` read: "Here", "There" or what went wrong.
  std::string used(const std::string& program, std::vector<std::string> args,
                   const std::vector<std::string>& env = {}) const {
    args.insert(args.end(), {"export", "location"});
    Result r = run_program(program, args, env);
    if (r.status != 0) return r.err;
    return r.out.substr(r.out.rfind(',') + 1, r.out.size() - r.out.rfind(',') - 3);
  }
  std::string other_;
};

TEST_F(SettingsFile, CommandLineOverEnvironmentOverUsersFileOverSystemsFile) {
  const std::vector<std::string> no_env = {"TARVEN_DIR", "TARVEN_DATABASE"};
  user_file("# where the register is\n\n  data-dir = " + dir() + "  \nmonochrome=yes\n");
  EXPECT_EQ(used(TARVEN_PATH, {}, no_env), "Here");
  EXPECT_EQ(used(TARVEN_PATH, {}, {"TARVEN_DIR=" + other_, "TARVEN_DATABASE"}), "There");
  EXPECT_EQ(used(TARVEN_PATH, {"--data-dir", other_}, no_env), "There");
  // Without XDG_CONFIG_HOME the file is ~/.config/tarven/tarven.conf, and
  // ~/ in a value is the home directory.
  fs::create_directories(scratch() + "/home/.config/tarven");
  fs::create_symlink(other_, scratch() + "/home/reg");
  write(scratch() + "/home/.config/tarven/tarven.conf", "data-dir = ~/reg\n");
  EXPECT_EQ(used(TARVEN_PATH, {}, {"XDG_CONFIG_HOME", "HOME=" + scratch() + "/home", "TARVEN_DIR"}),
            "There");

  // The system's file counts where the user's says nothing.
  fs::create_directories(fs::path(TARVEN_TEST_ETC).parent_path());
  write(TARVEN_TEST_ETC, "data-dir = " + other_ + "\n");
  EXPECT_EQ(used(TARVEN_ETC_PATH, {}, no_env), "Here");
  user_file("printer = |lp\n");
  EXPECT_EQ(used(TARVEN_ETC_PATH, {}, no_env), "There");
  EXPECT_EQ(used(TARVEN_ETC_PATH, {}, {"TARVEN_DIR=" + dir(), "TARVEN_DATABASE"}), "Here");
  // The program as built for the tests reads no system file at all.
  EXPECT_NE(used(TARVEN_PATH, {}, {"TARVEN_DIR", "TARVEN_DATABASE", "HOME=" + scratch()}), "There");

  // A database named in a file is used instead of the directory.
  user_file("database = host=" + scratch() + "/no-server dbname=tarven\n");
  EXPECT_NE(used(TARVEN_ETC_PATH, {"--data-dir", dir()}, no_env)
                .find("tarven: cannot reach the database server"),
            std::string::npos);
  fs::remove(TARVEN_TEST_ETC);
}

TEST_F(SettingsFile, ABadLineIsAnErrorNamingTheFileAndTheLine) {
  const std::string file = scratch() + "/config/tarven/tarven.conf";
  struct Case {
    std::string text, error;
  };
  const Case cases[] = {
      {"data-dir = /x\ncolour = blue\n",
       ":2: unknown setting colour (data-dir, printer, database, monochrome)"},
      {"# fine\nmonochrome = perhaps\n", ":2: monochrome takes yes or no"},
      {"printer\n", ":1: not a setting (key = value)"},
      {"printer =\n", ":1: printer has no value"},
      {"data-dir = reg\n", ":1: data-dir must be an absolute path (or ~/...)"},
  };
  for (const Case& c : cases) {
    user_file(c.text);
    Result r = run_program(TARVEN_PATH, {"check"}, {"TARVEN_DIR=" + dir()});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "tarven: " + file + c.error + "\n");
  }
  // An unreadable file is an error too; a missing one is none.
  fs::remove(file);
  fs::create_directory(file);
  Result r = run_program(TARVEN_PATH, {"check"}, {"TARVEN_DIR=" + dir()});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.substr(0, 8 + file.size()), "tarven: " + file) << r.err;
  fs::remove(file);
  EXPECT_EQ(used(TARVEN_PATH, {}, {"TARVEN_DIR=" + dir()}), "Here");

  // Help still shows, and names the files and their keys.
  user_file("colour = blue\n");
  r = run_program(TARVEN_PATH, {"--help"}, {});
  EXPECT_EQ(r.status, 0);
  for (const char* said : {"$XDG_CONFIG_HOME/tarven/tarven.conf", "~/.config/tarven/tarven.conf",
                           "/etc/tarven.conf", "data-dir", "printer,", "database", "monochrome"})
    EXPECT_NE(r.out.find(said), std::string::npos) << said;
}

}  // namespace
}  // namespace cli_test
