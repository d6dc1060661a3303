// The printer device: binary append, the spooled command, and the faults
// that raise the critical-error prompt, answered with scripted keys.
#include "runtime/printer/printer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

#include "data/globals.h"
#include "data/procedures.h"
#include "runtime/screen/screen.h"
#include "runtime/store/store.h"
#include "runtime/term/keys.h"
#include "tests/support/golden.h"
#include "tests/support/harness.h"

namespace {

// A scripted terminal that runs a step before each key is read, so that a
// test can clear a fault while the prompt is waiting.
class HookedTerm : public term::Scripted {
 public:
  std::function<void()> before_read;
  int prompts = 0;  // keys read while the fault prompt was showing
  int read_key() override {
    if (shows_prompt()) ++prompts;
    if (before_read) before_read();
    return term::Scripted::read_key();
  }
  // The prompt's first line, as shown: window row 3, column 3 = screen 11, 15.
  std::string fault_line() const { return row(11).substr(14, 52); }
  bool shows_prompt() const { return row(14).find("Retry") != std::string::npos; }
};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct Fixture {
  HookedTerm term;  // outlives the session, which detaches it
  harness::Session session;
  Fixture() { screen::attach(&term); }
  std::string path(const std::string& name) const { return session.dir() + "/" + name; }
};

TEST(Printer, AppendsJobsInBinary) {
  Fixture f;
  std::string dest = f.path("LPT");
  { std::ofstream(dest, std::ios::binary) << "old"; }
  printer::set_destination(dest);
  const std::string job1("\r\n\f\0\xC9x", 6);
  ASSERT_EQ(printer::open(), 0);
  EXPECT_EQ(printer::write(job1), 0);
  printer::close();
  ASSERT_EQ(printer::open(), 0);
  EXPECT_EQ(printer::write(std::string(200000, 'y')), 0);  // past the buffer
  printer::close();
  EXPECT_EQ(slurp(dest), "old" + job1 + std::string(200000, 'y'));
  EXPECT_EQ(f.term.prompts, 0);
}

TEST(Printer, MissingDirectoryRaisesThePrompt) {
  struct Case {
    const char* what;
    std::vector<int> keys;
    bool make_dir_at_first_key;
    bool printed;
    int write_rc_nonzero;
    int errorcode;
    int prompts;
  };
  const Case cases[] = {
      {"Retry after the fault is cleared", {'R'}, true, true, 0, 0, 1},
      {"Retry while it lasts, then Ignore", {'r', 'I'}, false, false, 0, 0, 2},
      {"Ignore holds for the job", {'i'}, false, false, 0, 0, 1},
      {"Fail sets the error", {'F'}, false, false, 1, store::kWriteFailed, 1},
      {"Enter takes the bar, which starts on Retry",
       {keys::kEnter, 'f'},
       false,
       false,
       1,
       store::kWriteFailed,
       2},
      {"Ctrl-Esc answers Fail", {keys::kCtrlEsc}, false, false, 1, store::kWriteFailed, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    std::string dir = f.path("spool");
    printer::set_destination(dir + "/PRN");
    if (c.make_dir_at_first_key)
      f.term.before_read = [&] { std::filesystem::create_directory(dir); };
    for (int k : c.keys) f.term.push(k);
    store::set_error(0);
    printer::open();
    int a = printer::write("abc");
    int b = printer::write("def");
    printer::close();
    EXPECT_FALSE(f.term.ran_out());
    EXPECT_EQ(f.term.prompts, c.prompts);
    EXPECT_EQ(a != 0, c.write_rc_nonzero != 0);
    EXPECT_EQ(b != 0, c.write_rc_nonzero != 0);
    EXPECT_EQ(store::errorcode(), c.errorcode);
    EXPECT_EQ(slurp(dir + "/PRN"), c.printed ? "abcdef" : "");
  }
}

TEST(Printer, PromptNamesTheFaultAndAbortEndsTheProgram) {
  Fixture f;
  printer::set_destination(f.path("missing/PRN"));
  std::string shown;
  f.term.before_read = [&] { shown = f.term.fault_line(); };
  f.term.push('A');
  EXPECT_THROW(printer::open(), harness::ProgramEnded);
  EXPECT_EQ(shown.rfind("Cannot open the printer: No such file or directory", 0), 0u) << shown;
}

// The critical-error prompt as it asks about a destination that cannot be
// opened, against its golden dump.
TEST(Printer, FaultPromptAsDeclared) {
  Fixture f;
  f.term.record_frames(true);
  printer::set_destination("/nonexistent/PRN");  // a fixed path, as the dump shows it
  f.term.push('F');
  EXPECT_NE(printer::open(), 0);
  ASSERT_FALSE(f.term.frames().empty());
  EXPECT_TRUE(golden::matches("printer/windows/FAULT.txt",
                              {{"the destination cannot be opened", f.term.frames().front()}}));
}

TEST(Printer, PipesTheJobToTheCommand) {
  Fixture f;
  std::string out = f.path("out");
  printer::set_destination("|cat >> '" + out + "'; echo noise; echo more noise >&2");
  for (int job = 0; job < 2; ++job) {
    ASSERT_EQ(printer::open(), 0);
    printer::write(std::string("\r\n\f\0", 4));
    printer::close();
  }
  EXPECT_EQ(slurp(out), std::string("\r\n\f\0\r\n\f\0", 8));
  EXPECT_EQ(f.term.prompts, 0);
}

// A command that runs long is waited for in short polls, and each runs the
// signal poll handed down, so a signal that ends the program is not held up.
int g_polls = 0;
TEST(Printer, LongCommandIsWaitedForWithTheSignalPoll) {
  Fixture f;
  std::string out = f.path("out");
  printer::set_destination("|sleep 0.5; cat > '" + out + "'");
  printer::set_signal_poll([] { ++g_polls; });
  ASSERT_EQ(printer::open(), 0);
  printer::write("job");
  printer::close();
  printer::set_signal_poll(nullptr);
  EXPECT_EQ(slurp(out), "job");
  EXPECT_GE(g_polls, 3);
  EXPECT_EQ(f.term.prompts, 0);
}

TEST(Printer, FailingCommandRaisesThePrompt) {
  struct Case {
    const char* what;
    std::vector<int> keys;
    bool printed;
    int errorcode;
    int prompts;
  };
  const Case cases[] = {
      {"Retry sends the job again once it works", {'R'}, true, 0, 1},
      {"Ignore", {'I'}, false, 0, 1},
      {"Fail", {'F'}, false, store::kWriteFailed, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    std::string flag = f.path("flag"), out = f.path("out");
    // Fails the first time (and exits without reading), works afterwards.
    printer::set_destination("|if [ -e '" + flag + "' ]; then cat > '" + out + "'; else touch '" +
                             flag + "'; exit 3; fi");
    std::string shown;
    f.term.before_read = [&] { shown = f.term.fault_line(); };
    for (int k : c.keys) f.term.push(k);
    store::set_error(0);
    ASSERT_EQ(printer::open(), 0);
    EXPECT_EQ(printer::write("job"), 0);
    printer::close();
    EXPECT_EQ(shown.rfind("The printer command failed: exit status 3", 0), 0u) << shown;
    EXPECT_EQ(f.term.prompts, c.prompts);
    EXPECT_EQ(store::errorcode(), c.errorcode);
    EXPECT_EQ(slurp(out), c.printed ? "job" : "");
  }
}

// A FIFO whose reader has gone: the write fails with EPIPE and the prompt
// comes up; the program is not killed by SIGPIPE.
TEST(Printer, ClosedFifoIsAFaultNotASignal) {
  Fixture f;
  std::string fifo = f.path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  printer::set_destination(fifo);
  ASSERT_EQ(printer::open(), 0);
  ::close(reader);
  f.term.push('F');
  store::set_error(0);
  printer::write(std::string(100000, 'z'));
  printer::close();
  EXPECT_EQ(f.term.prompts, 1);
  EXPECT_EQ(store::errorcode(), store::kWriteFailed);
}

// A FIFO with nobody reading never blocks the program (where no signal
// would be noticed): the prompt comes up, and Retry once a reader is there
// prints the job. A reader that falls behind is waited for, not a fault.
TEST(Printer, FifoWithoutAReaderIsAFaultNotAHang) {
  Fixture f;
  std::string fifo = f.path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int reader = -1;
  std::string shown;
  f.term.before_read = [&] {
    shown = f.term.fault_line();
    reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  };
  f.term.push('R');
  printer::set_destination(fifo);
  ASSERT_EQ(printer::open(), 0);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(shown.rfind("Cannot open the printer: No such device or address", 0), 0u) << shown;
  // More than a pipe holds, drained slowly from another thread.
  const std::string job(1 << 20, 'q');
  std::string got;
  std::thread drain([&] {
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(reader, buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<std::size_t>(n));
      if (n == 0) break;
      if (n < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  EXPECT_EQ(printer::write(job), 0);
  printer::close();
  drain.join();
  ::close(reader);
  EXPECT_EQ(got.size(), job.size());
  EXPECT_EQ(f.term.prompts, 1);
}

// A report goes on to its end whatever the answer; the menu comes back.
TEST(Printer, ReportsFinishAfterIgnoreOrFail) {
  const int answers[] = {'I', 'F'};
  for (int answer : answers) {
    SCOPED_TRACE(static_cast<char>(answer));
    Fixture f;
    AGY.AGENCYCODE = "AAA";
    ASSERT_EQ(store::add(AGENCY), 0);
    BRA.AGENCYCODE = "AAA";
    BRA.LOCATIONCDE = "01";
    ASSERT_EQ(store::add(BRANCH), 0);
    printer::set_destination(f.path("missing/PRN"));
    store::set_error(0);
    // Item 1; one answer for the reset sequence's job and one for the report's.
    f.term.push({keys::kEnter, answer, answer, keys::kCtrlEsc});
    MNUREPORTS();
    EXPECT_FALSE(f.term.ran_out());
    EXPECT_EQ(f.term.prompts, 2);
    EXPECT_EQ(store::errorcode(), answer == 'F' ? store::kWriteFailed : 0);
  }
}

}  // namespace
