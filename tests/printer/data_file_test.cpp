// A printer destination that reaches a data file is refused before it is
// opened: the file keeps its bytes and its lock, so a second program on the
// directory is still turned away.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "runtime/printer/printer.h"
#include "runtime/screen/screen.h"
#include "runtime/store/store.h"
#include "tests/support/harness.h"

namespace {

// Remembers the fault prompt's first line each time a key is read under it.
class PromptTerm : public term::Scripted {
 public:
  std::string fault;
  int read_key() override {
    if (row(14).find("Retry") != std::string::npos) fault = row(11).substr(14, 52);
    return term::Scripted::read_key();
  }
};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A data file's bytes, read by another process: a read from this one would
// drop the lock under test.
std::string bytes_from_outside(const std::string& path) {
  std::string out;
  std::FILE* p = ::popen(("cat '" + path + "'").c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  ::pclose(p);
  return out;
}

// Exit status of a second program opening AGENCY on `dir`.
int second_copy(const std::string& dir) {
  pid_t pid = ::fork();
  if (pid == 0) {
    std::freopen("/dev/null", "r", stdin);
    std::freopen("/dev/null", "w", stdout);
    ::execl(STORE_CHILD, STORE_CHILD, "hold", dir.c_str(), nullptr);
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(PrinterOnDataFile, RefusedWithReasonAndLockKept) {
  struct Case {
    const char* how;
    const char* file;  // the data file it reaches
  };
  const Case cases[] = {
      {"plain", "AGENCY.DAT"},    {"dotdot", "AGENCY.DAT"},           {"symlink", "AGENCY.DAT"},
      {"hardlink", "AGENCY.DAT"}, {"journal", "CONTACT.DAT-journal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    PromptTerm term;
    harness::Session session;
    screen::attach(&term);
    const std::string& dir = session.dir();
    std::filesystem::create_directory(dir + "/sub");
    const std::string how = c.how;
    std::string dest = dir + "/" + c.file;
    if (how == "dotdot") dest = dir + "/sub/../" + c.file;
    if (how == "symlink" || how == "journal") {
      // The journal does not exist: the link dangles to where it would be.
      dest = dir + "/sub/printer";
      std::filesystem::create_symlink(dir + "/" + c.file, dest);
    }
    if (how == "hardlink") {
      dest = dir + "/sub/printer";
      std::filesystem::create_hard_link(dir + "/" + c.file, dest);
    }
    const std::string before = bytes_from_outside(dir + "/AGENCY.DAT");
    printer::set_destination(dest);
    term.push({'F'});
    printer::open();
    EXPECT_NE(printer::write("\r\nreport\f"), 0);
    printer::close();
    EXPECT_NE(term.fault.find(std::string("data file: ") + c.file), std::string::npos)
        << term.fault;
    EXPECT_EQ(bytes_from_outside(dir + "/AGENCY.DAT"), before);
    EXPECT_FALSE(std::filesystem::exists(dir + "/CONTACT.DAT-journal"));
    EXPECT_EQ(second_copy(dir), store::kAccessDenied);
  }
}

// A path elsewhere, even one named like a data file, prints as before.
TEST(PrinterOnDataFile, OtherPathsPrint) {
  harness::Session session;
  const std::string dest = session.dir() + "/sub/AGENCY.DAT";
  std::filesystem::create_directory(session.dir() + "/sub");
  printer::set_destination(dest);
  ASSERT_EQ(printer::open(), 0);
  EXPECT_EQ(printer::write("page\f"), 0);
  printer::close();
  EXPECT_EQ(slurp(dest), "page\f");
}

}  // namespace
