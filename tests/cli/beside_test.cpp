// The commands that only read, run beside the screens: the screens open in
// a real terminal on a register of 100,000 contacts while backup, export,
// search, stale and check run again and again next to them, the operator
// adds an agency meanwhile, and a second copy of the screens is still
// refused. The last backup is restored elsewhere and checked.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "data/globals.h"
#include "runtime/store/store.h"
#include "tests/cli/support.h"
#include "tests/e2e/program.h"
#include "tests/e2e/tmux.h"
#include "tests/support/seed.h"

namespace cli_test {
namespace {

namespace fs = std::filesystem;

constexpr int kContacts = 100000;

class Beside : public Register {
 protected:
  // The sample register and kContacts more contacts, one of them "the
  // needle"; the files left open when `keep_open`.
  void fill(bool keep_open) {
    sample();
    open_files();
    ASSERT_EQ(store::begin({&CONTACT}), 0);
    for (int i = 0; i < kContacts; ++i)
      seed::contact({.agency = "ZED",
                     .location = "02",
                     .date = 100000 + i,
                     .info = i == 77777 ? "the needle" : "Phoned",
                     .notify = "N",
                     .print = "Y",
                     .memo = std::string(78 * 13, 'm')});
    ASSERT_EQ(store::commit(), 0);
    if (!keep_open) close();
  }
};

// The snapshot folders in $TMPDIR (else /tmp) of the process `pid`.
std::vector<std::string> copies_of(pid_t pid) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string mine = "tarven-snapshot-" + std::to_string(pid) + "-";
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(tmp && *tmp ? tmp : "/tmp"))
    if (e.path().filename().string().rfind(mine, 0) == 0) out.push_back(e.path().string());
  return out;
}

TEST_F(Beside, ACommandStoppedWhileReadingACopyLeavesNoCopyBehind) {
  fill(true);  // held here, as the screens hold them
  pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execl(TARVEN_PATH, TARVEN_PATH, "--data-dir", dir().c_str(), "search", "nowhere",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  for (int i = 0; i < 5000 && copies_of(pid).empty(); ++i) ::usleep(200);
  ASSERT_FALSE(copies_of(pid).empty());
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_TRUE(copies_of(pid).empty());
}

TEST_F(Beside, ReadingCommandsRunWhileTheScreensAddAndASecondCopyIsRefused) {
  fill(false);
  const int contacts = kContacts + 2;  // and the sample's two

  e2e::Tmux screens({std::string(TARVEN_PATH) + " --data-dir " + dir()});
  ASSERT_TRUE(screens.wait_for("Harrowdale : Main Menu")) << screens.dump();

  // The commands, one after the other for as long as the screens work.
  struct Run {
    std::vector<std::string> args;
    Result result;
  };
  std::atomic<bool> stop{false};
  std::atomic<int> rounds{0};
  std::mutex m;
  std::vector<Run> bad;
  std::string last_backup;
  const std::string backups = make_dir("backups");
  std::thread beside([&] {
    const std::vector<std::vector<std::string>> verbs = {
        {"backup", backups, "--keep", "2"},
        {"export", "contact", "-o", scratch() + "/contacts.csv"},
        {"search", "needle"},
        {"stale", "--days", "1"},
        {"check"},
    };
    while (!stop) {
      for (const auto& args : verbs) {
        Result r = run(args);
        // stale may find nothing (its 1); 2 would be a command that could not run.
        const bool ok = r.status == 0 || (args[0] == "stale" && r.status == 1);
        std::lock_guard<std::mutex> hold(m);
        if (!ok) bad.push_back({args, r});
        if (args[0] == "backup" && ok) last_backup = r.out.substr(0, r.out.find('\n'));
        if (args[0] == "search" && r.out.find("the needle") == std::string::npos)
          bad.push_back({args, r});
      }
      ++rounds;
    }
  });
  auto finish = [&] {
    stop = true;
    beside.join();
  };

  // The operator adds an agency meanwhile: choice 3, Ins, the form, and the
  // table shows it, with no message on the form.
  while (rounds == 0 && bad.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const int before = rounds;
  screens.keys({"Down", "Down", "Enter"});
  if (!screens.wait_for("Harrowdale : Table of Agencies")) finish();
  ASSERT_TRUE(screens.wait_for("Harrowdale : Table of Agencies")) << screens.dump();
  screens.keys({"IC"});
  screens.wait_for("Harrowdale : Update Agency General Details");
  for (const char* v : {"XYZ", "Beside Agency", "Added beside the commands"}) {
    screens.type(v);
    screens.keys({"Enter"});
  }
  const bool added = screens.wait_for("XYZ   Beside Agency", 10000);
  const std::string shown = screens.dump();
  // Two more rounds, so that a whole one starts after the add.
  while (rounds < before + 2 && bad.empty())
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  finish();
  EXPECT_TRUE(added) << shown;
  EXPECT_EQ(shown.find("ACCESS DENIED"), std::string::npos) << shown;
  EXPECT_GE(rounds, before + 2);
  for (const Run& r : bad)
    ADD_FAILURE() << r.args[0] << ": " << r.result.status << "\n" << r.result.err;

  // A second copy of the screens is refused as ever.
  e2e::expect_second_copy_refused(dir(), scratch() + "/second.err");
  // The first goes on: back to the menu and out.
  screens.keys({"Escape"});
  EXPECT_TRUE(screens.wait_for("Harrowdale : Main Menu")) << screens.dump();
  screens.keys({"Escape"});
  EXPECT_TRUE(screens.wait_exit());

  // The last backup, taken after the add, restored into a directory of its
  // own: sound, and holding the agency and every contact.
  ASSERT_FALSE(last_backup.empty());
  const std::string other = make_dir("restored");
  Result r = run_in(other, {"restore", last_backup});
  ASSERT_EQ(r.status, 0) << r.err;
  r = run_in(other, {"check"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("5 files checked: no problems"), std::string::npos) << r.out;
  EXPECT_NE(run_in(other, {"export", "agency"}).out.find("XYZ,Beside Agency"), std::string::npos);
  // The export made beside the screens is every contact, as it is now.
  const std::string now = run({"export", "contact"}).out;
  EXPECT_EQ(read(scratch() + "/contacts.csv"), now);
  EXPECT_EQ(run_in(other, {"export", "contact"}).out, now);
  EXPECT_EQ(run({"search", "needle"}).out.find("the needle") != std::string::npos, true);
  EXPECT_EQ(std::count(now.begin(), now.end(), '\n') >= contacts, true);
  // No copy is left behind by the commands, all ended now.
  const char* tmp = std::getenv("TMPDIR");
  for (const auto& e : fs::directory_iterator(tmp && *tmp ? tmp : "/tmp")) {
    const std::string name = e.path().filename().string();
    if (name.rfind("tarven-snapshot-", 0) != 0) continue;
    const pid_t pid = std::atoi(name.c_str() + 16);
    EXPECT_EQ(::kill(pid, 0), 0) << name << " left by a program that has ended";
  }
}

}  // namespace
}  // namespace cli_test
