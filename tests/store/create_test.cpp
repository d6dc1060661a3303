// Creating a file is all or nothing: a program killed at any moment of a
// create leaves either no data file or a whole one, never a file that later
// starts would refuse, and the next create clears what the killed one left.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "runtime/store/store.h"
#include "tests/store/fixture.h"

namespace store_test {
namespace {

namespace fs = std::filesystem;

class Create : public StoreTest {};

TEST_F(Create, KilledAtAnyMomentLeavesNoFileOrAWholeOne) {
  std::mt19937 rng(20261222);
  for (int round = 0; round < 25; ++round) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Create, close and remove in a loop until killed.
      store::set_directory(dir_);
      for (;;) {
        if (store::create(AGENCY) != 0) _exit(3);
        store::close(AGENCY);
        ::unlink(path("AGENCY.DAT").c_str());
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500 + rng() % 20000));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << ": the child stopped by itself";

    store::set_directory(dir_);
    int code = store::open(AGENCY);
    if (code == store::kFileNotFound) code = store::create(AGENCY);
    ASSERT_EQ(code, 0) << "round " << round << ": " << store::error();
    store::close(AGENCY);
    EXPECT_EQ(stray_files(dir_), "") << "round " << round;
    ::unlink(path("AGENCY.DAT").c_str());
  }
}

TEST_F(Create, ClearsWhatAnInterruptedCreateLeftAndNeverReplacesAFile) {
  // A dead process's unfinished file and a journal with no file beside it.
  std::ofstream(path("AGENCY.DAT.new.999999999")) << "half";
  std::ofstream(path("AGENCY.DAT.new.999999999-journal")) << "half";
  std::ofstream(path("AGENCY.DAT-journal")) << "stale";
  ASSERT_EQ(store::open(AGENCY), store::kFileNotFound);
  ASSERT_EQ(store::create(AGENCY), 0) << store::error();
  store::close(AGENCY);
  EXPECT_EQ(stray_files(dir_), "");
  EXPECT_EQ(store::open(AGENCY), 0) << store::error();
  store::close(AGENCY);

  // An existing file is never replaced.
  std::string before = file_bytes(path("AGENCY.DAT"));
  EXPECT_EQ(store::create(AGENCY), store::kAccessDenied);
  EXPECT_EQ(file_bytes(path("AGENCY.DAT")), before);
}

}  // namespace
}  // namespace store_test
