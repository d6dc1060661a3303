// scripts/start.sh as a user runs it from a folder of their own: the data
// directory it makes and seeds is the one the user named, taken from where
// the user stands, never a folder of the checkout.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/e2e/tmux.h"

namespace {

namespace fs = std::filesystem;

// A checkout of the script beside the real build: its own scripts and help
// file, and `build-release` standing for the build the tests run from.
class Checkout {
 public:
  Checkout() : top_(fs::temp_directory_path() / ("tarven-start-" + std::to_string(::getpid()))) {
    fs::remove_all(top_);
    for (const char* d : {"repo/scripts", "repo/share", "user", "home"})
      fs::create_directories(top_ / d);
    for (const char* f : {"scripts/start.sh", "scripts/deps.sh", "share/TARVEN.HLP"})
      fs::copy_file(fs::path(SOURCE_DIR) / f, top_ / "repo" / f);
    fs::create_directory_symlink(fs::path(TARVEN_PATH).parent_path(), top_ / "repo/build-release");
  }
  ~Checkout() { e2e::remove_tree(top_.string()); }
  fs::path repo() const { return top_ / "repo"; }
  fs::path user() const { return top_ / "user"; }
  fs::path home() const { return top_ / "home"; }

 private:
  fs::path top_;
};

// Starts the script from the user's folder, waits for the main menu and
// leaves by Esc.
void run_to_menu_and_out(const Checkout& c, const std::string& args, const char* tarven_dir) {
  e2e::Launch l{(c.repo() / "scripts/start.sh").string() + args};
  l.cwd = c.user().string();
  l.env = {{"HOME", c.home().string()}, {"ASAN_OPTIONS", "detect_leaks=0"}};
  if (tarven_dir != nullptr) l.env.emplace_back("TARVEN_DIR", tarven_dir);
  e2e::Tmux t(l);
  ASSERT_EQ(t.error(), "");
  ASSERT_TRUE(t.wait_for("Harrowdale : Main Menu", 120000)) << t.dump();
  t.keys({"Escape"});
  ASSERT_TRUE(t.wait_exit());
  EXPECT_EQ(t.exit_status(), 0);
}

TEST(StartScript, DataDirectoryIsTheOneNamedFromWhereTheUserStands) {
  struct Case {
    const char* name;
    std::string args;
    const char* tarven_dir;
    const char* made;  // under the user's folder
  };
  const Case cases[] = {
      {"a relative TARVEN_DIR", "", "mydata", "mydata"},
      {"--data-dir DIR", " --data-dir reg", nullptr, "reg"},
      {"--data-dir=DIR over TARVEN_DIR", " --data-dir=reg2", "mydata2", "reg2"},
      {"a TARVEN_DIR that starts with a dash", "", "-x", "-x"},
  };
  Checkout c;
  ASSERT_TRUE(fs::equivalent(c.repo() / "build-release/tarven", TARVEN_PATH));
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    run_to_menu_and_out(c, k.args, k.tarven_dir);
    if (HasFatalFailure()) return;
    const fs::path made = c.user() / k.made;
    for (const char* f :
         {"TARVEN.HLP", "AGENCY.DAT", "BRANCH.DAT", "STAFF.DAT", "CONTACT.DAT", "LOCATION.DAT"})
      EXPECT_TRUE(fs::is_regular_file(made / f)) << made / f;
    EXPECT_FALSE(fs::exists(c.repo() / k.made));
    EXPECT_FALSE(fs::exists(c.home() / "TARVEN"));
    // The command line won: the environment's directory is not made.
    if (k.tarven_dir != nullptr && k.tarven_dir != std::string(k.made)) {
      EXPECT_FALSE(fs::exists(c.user() / k.tarven_dir));
    }
  }
}

// Asking for the settings or the version, or a --data-dir without its
// value, makes no directory.
TEST(StartScript, HelpAndVersionMakeNoDirectory) {
  Checkout c;
  const std::pair<const char*, int> cases[] = {{"--help", 0}, {"--version", 0}, {"--data-dir", 2}};
  for (const auto& [option, status] : cases) {
    SCOPED_TRACE(option);
    e2e::Launch l{(c.repo() / "scripts/start.sh").string() + " " + option};
    l.cwd = c.user().string();
    l.env = {{"HOME", c.home().string()}};
    e2e::Tmux t(l);
    ASSERT_EQ(t.error(), "");
    ASSERT_TRUE(t.wait_exit(120000)) << t.dump();
    EXPECT_EQ(t.exit_status(), status);
    EXPECT_FALSE(fs::exists(c.home() / "TARVEN"));
  }
}

}  // namespace
