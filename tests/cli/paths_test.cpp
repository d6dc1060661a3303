// The paths the verbs write: never one of the store's files, however the
// path is linked, or changed while the verb runs.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "tests/cli/support.h"

namespace cli_test {
namespace {
namespace fs = std::filesystem;

using Paths = Register;

// export --all checks its outputs before it writes; a link put at one of
// them while the files before it are written (here: while agency.csv, a
// FIFO, waits for its reader) must not let the export reach the data file.
TEST_F(Paths, ALinkSwappedInDuringExportAllNeverReachesADataFile) {
  sample();
  const std::string out = make_dir("out");
  ASSERT_EQ(::mkfifo((out + "/agency.csv").c_str(), 0600), 0);
  write(out + "/location.csv", "old\n");
  const std::string agency = read(path("AGENCY.DAT"));
  const std::string err_path = scratch() + "/export.err";
  pid_t pid = ::fork();
  if (pid == 0) {
    int e = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(e, 2);
    ::execl(TARVEN_PATH, TARVEN_PATH, "--data-dir", dir().c_str(), "export", "--all", "-o",
            out.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // The open returns once the export, past its checks, opens agency.csv.
  int fifo = ::open((out + "/agency.csv").c_str(), O_RDONLY);
  ASSERT_GE(fifo, 0);
  fs::create_symlink(path("AGENCY.DAT"), out + "/swap");
  fs::rename(out + "/swap", out + "/location.csv");
  char buf[4096];
  while (::read(fifo, buf, sizeof buf) > 0) {
  }
  ::close(fifo);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  const std::string err = read(err_path);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status << err;
  EXPECT_NE(err.find(out + "/location.csv: is the data file AGENCY.DAT: refused"),
            std::string::npos)
      << err;
  EXPECT_TRUE(read(path("AGENCY.DAT")) == agency);
  EXPECT_EQ(run({"check"}).status, 0);
}

// A link planted at the output is replaced by the file written, never
// written through; a link to a device is written through to the device.
// The store's own files beside the data files are refused like them.
TEST_F(Paths, PlantedLinksAndTheStoresOwnFiles) {
  sample();
  const std::string bashrc = scratch() + "/bashrc";
  const std::string report = scratch() + "/report.prn";
  write(report, "report\f");
  const std::string part = path("AGENCY.DAT.4242-1.undo");
  write(part, "");  // what a batch would leave while it commits
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string output;
    int status;
    std::string said;  // on stderr ("" nothing)
  };
  const std::string planted = scratch() + "/planted";
  const Case cases[] = {
      {"export onto a planted link", {"export", "agency", "-o", planted}, planted, 0, ""},
      {"pdf onto a planted link", {"pdf", report, "-o", planted}, planted, 0, ""},
      {"export onto a link to a device",
       {"export", "agency", "-o", scratch() + "/null"},
       scratch() + "/null",
       0,
       ""},
      {"export onto an undo part",
       {"export", "agency", "-o", part},
       part,
       2,
       part + ": is the file AGENCY.DAT.4242-1.undo the store keeps beside the data file "
              "AGENCY.DAT: refused, nothing done"},
      {"export onto a link to an undo part",
       {"export", "agency", "-o", scratch() + "/to-part"},
       scratch() + "/to-part",
       2,
       ": is the file AGENCY.DAT.4242-1.undo the store keeps"},
      {"pdf onto a batch marker",
       {"pdf", report, "-o", path("batch.4242-1.open")},
       path("batch.4242-1.open"),
       2,
       ": is the batch marker batch.4242-1.open of the data files: refused"},
      {"export onto a file being made",
       {"export", "agency", "-o", path("STAFF.DAT.new.4242")},
       path("STAFF.DAT.new.4242"),
       2,
       "STAFF.DAT.new.4242 the store keeps"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write(bashrc, "mine\n");
    fs::remove(planted);
    fs::create_symlink(bashrc, planted);
    fs::remove(scratch() + "/null");
    fs::create_symlink("/dev/null", scratch() + "/null");
    fs::remove(scratch() + "/to-part");
    fs::create_symlink(part, scratch() + "/to-part");
    const Result r = run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.said.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    }
    EXPECT_EQ(read(bashrc), "mine\n");
    EXPECT_EQ(read(part), "");
    if (c.output == planted) {
      EXPECT_FALSE(fs::is_symlink(planted));
      EXPECT_NE(read(planted), "");
    }
    if (c.output == scratch() + "/null") {
      EXPECT_TRUE(fs::is_symlink(c.output));
    }
    if (c.status != 0 && c.output.starts_with(dir())) {
      EXPECT_FALSE(fs::exists(c.output)) << c.output;
    }
  }
  for (const auto& e : fs::directory_iterator(scratch()))
    EXPECT_EQ(e.path().filename().string().find(".tarven-"), std::string::npos) << e.path();
  // A name for a descriptor is written through to it, here to the file
  // standard output was sent to, and never replaced. (Links of the test's
  // own stand for /dev/stdout, which a fault here would replace.)
  fs::create_symlink("/proc/self/fd/1", scratch() + "/to-stdout");
  for (const std::string& name : {scratch() + "/to-stdout", std::string("/dev/fd/1")}) {
    SCOPED_TRACE(name);
    const Result r = run({"export", "agency", "-o", name});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, run({"export", "agency"}).out);
  }
  EXPECT_TRUE(fs::is_symlink(scratch() + "/to-stdout"));
}

// An undo part that is damaged, or not one of this program's at all, is
// named with what is wrong with it, not only as the data file's error.
TEST_F(Paths, AForeignUndoPartIsNamed) {
  sample();
  const std::string part = path("AGENCY.DAT.4242-1.undo");
  write(part, "AGENCYCODE,AGENCYNAME,RATING\r\n");
  write(path("batch.4242-1.open"), "");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"export", "agency"}, std::vector<std::string>{"check"}}) {
    SCOPED_TRACE(args[0]);
    const Result r = run(args);
    EXPECT_NE(r.status, 0);
    EXPECT_NE((r.out + r.err)
                  .find("AGENCY.DAT: INVALID KEY FILE (" + part +
                        ": damaged, or not an undo part of this program)"),
              std::string::npos)
        << r.out << r.err;
  }
  EXPECT_EQ(read(part), "AGENCYCODE,AGENCYNAME,RATING\r\n");
}

}  // namespace
}  // namespace cli_test
