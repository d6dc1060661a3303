// The web view beside the screens on the data files: the server runs from
// private copies, so the screens start and add while it serves, the next
// page shows what they added, and a second copy of the screens is still
// refused. Stopped, the server leaves no copy behind.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "tests/cli/support.h"
#include "tests/e2e/program.h"
#include "tests/e2e/tmux.h"
#include "tests/support/seed.h"

namespace cli_test {
namespace {

namespace fs = std::filesystem;

// `tarven --data-dir DIR serve` on a free port of the loopback address.
class Server {
 public:
  // `tmp`: its $TMPDIR, "" to leave it as it is.
  Server(const std::string& data_dir, const std::string& log, const std::string& tmp = "")
      : log_(log) {
    pid_ = ::fork();
    if (pid_ == 0) {
      if (!tmp.empty()) ::setenv("TMPDIR", tmp.c_str(), 1);
      const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(out, 1);
      ::dup2(out, 2);
      ::execl(TARVEN_PATH, TARVEN_PATH, "--data-dir", data_dir.c_str(), "serve", "--listen",
              "127.0.0.1:0", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    const std::regex listening("listening on http://127\\.0\\.0\\.1:([0-9]+)/");
    for (int i = 0; i < 500 && port_ == 0; ++i) {
      std::smatch m;
      const std::string said = read(log_);
      if (std::regex_search(said, m, listening))
        port_ = std::stoi(m[1]);
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~Server() {
    if (pid_ > 0) stop();
  }
  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  std::string log() const { return read(log_); }
  // SIGTERM, then the exit status (or 128 + the signal that ended it).
  int stop() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // The whole response to GET `target` ("" when nothing answered).
  std::string get(const std::string& target) const {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string out;
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      const std::string req =
          "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
      if (::write(s, req.data(), req.size()) == static_cast<ssize_t>(req.size())) {
        char buf[65536];
        for (ssize_t n; (n = ::read(s, buf, sizeof buf)) > 0;) out.append(buf, n);
      }
    }
    ::close(s);
    return out;
  }

 private:
  std::string log_;
  pid_t pid_ = 0;
  int port_ = 0;
};

std::vector<std::string> copies_of(pid_t pid) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string mine = "tarven-snapshot-" + std::to_string(pid) + "-";
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(tmp && *tmp ? tmp : "/tmp"))
    if (e.path().filename().string().rfind(mine, 0) == 0) out.push_back(e.path().string());
  return out;
}

using ServeBeside = Register;

TEST_F(ServeBeside, TheScreensStartAndAddWhileItServesAndTheNextPageShowsIt) {
  sample();
  Server server(dir(), scratch() + "/serve.log");
  ASSERT_NE(server.port(), 0) << server.log();
  std::string page = server.get("/agencies");
  ASSERT_NE(page.find("HTTP/1.1 200"), std::string::npos) << page;
  EXPECT_EQ(page.find("Beside Agency"), std::string::npos);
  // Its copies, and nothing of the data files held.
  EXPECT_FALSE(copies_of(server.pid()).empty());

  e2e::Tmux screens({std::string(TARVEN_PATH) + " --data-dir " + dir()});
  ASSERT_TRUE(screens.wait_for("Harrowdale : Main Menu")) << screens.dump();
  screens.keys({"Down", "Down", "Enter"});
  ASSERT_TRUE(screens.wait_for("Harrowdale : Table of Agencies")) << screens.dump();
  screens.keys({"IC"});
  ASSERT_TRUE(screens.wait_for("Harrowdale : Update Agency General Details")) << screens.dump();
  for (const char* v : {"XYZ", "Beside Agency", "Added beside the view"}) {
    screens.type(v);
    screens.keys({"Enter"});
  }
  ASSERT_TRUE(screens.wait_for("XYZ   Beside Agency", 10000)) << screens.dump();
  EXPECT_EQ(screens.dump().find("ACCESS DENIED"), std::string::npos) << screens.dump();

  // The next request reads the files as they are now, the screens still open.
  page = server.get("/agencies");
  EXPECT_NE(page.find("HTTP/1.1 200"), std::string::npos) << page;
  EXPECT_NE(page.find("Beside Agency"), std::string::npos) << page;
  page = server.get("/downloads/agency.csv");
  EXPECT_NE(page.find("XYZ,Beside Agency"), std::string::npos) << page;

  // A second copy of the screens is refused as ever.
  e2e::expect_second_copy_refused(dir(), scratch() + "/second.err");

  // A second add after that page: the view renews its copies each time.
  screens.keys({"IC"});
  ASSERT_TRUE(screens.wait_for("Harrowdale : Update Agency General Details")) << screens.dump();
  for (const char* v : {"XZZ", "Second Agency", ""}) {
    screens.type(v);
    screens.keys({"Enter"});
  }
  ASSERT_TRUE(screens.wait_for("XZZ   Second Agency", 10000)) << screens.dump();
  page = server.get("/agencies");
  EXPECT_NE(page.find("Second Agency"), std::string::npos) << page;
  screens.keys({"Escape"});
  EXPECT_TRUE(screens.wait_for("Harrowdale : Main Menu")) << screens.dump();
  screens.keys({"Escape"});
  EXPECT_TRUE(screens.wait_exit());

  const pid_t pid = server.pid();
  EXPECT_EQ(server.stop(), 0) << server.log();
  EXPECT_TRUE(copies_of(pid).empty());
}

// Copies that cannot be taken anew (no room left in $TMPDIR): the request
// is answered 503 with the reason, the old copies stay, and a later request
// takes them once there is room.
TEST_F(ServeBeside, CopiesThatCannotBeRenewedAnswer503AndALaterRequestTriesAgain) {
  sample();
  const std::string tmp = mounted_copy("tmp", "1m");
  if (tmp.empty()) GTEST_SKIP() << "no tmpfs mount here";
  for (const char* f : {"AGENCY.DAT", "BRANCH.DAT", "STAFF.DAT", "CONTACT.DAT", "LOCATION.DAT"})
    fs::remove(tmp + "/" + f);
  {
    Server server(dir(), scratch() + "/serve.log", tmp);
    ASSERT_NE(server.port(), 0) << server.log();
    ASSERT_NE(server.get("/agencies").find("HTTP/1.1 200"), std::string::npos);
    {
      std::ofstream filler(tmp + "/filler", std::ios::binary);
      const std::string block(64 << 10, 'x');
      for (int i = 0; i < 32 && filler; ++i) filler << block;
    }
    open_files();
    seed::agency({.code = "XYZ", .name = "Written Beside"});
    close();

    std::string page = server.get("/agencies");
    EXPECT_NE(page.find("HTTP/1.1 503"), std::string::npos) << page;
    EXPECT_NE(page.find("The register cannot be read now: AGENCY.DAT: DISK FULL"),
              std::string::npos)
        << page;
    EXPECT_NE(server.log().find("tarven serve: AGENCY.DAT: DISK FULL"), std::string::npos)
        << server.log();

    fs::remove(tmp + "/filler");
    page = server.get("/agencies");
    EXPECT_NE(page.find("HTTP/1.1 200"), std::string::npos) << page;
    EXPECT_NE(page.find("Written Beside"), std::string::npos) << page;
    EXPECT_EQ(server.stop(), 0) << server.log();
  }
  EXPECT_TRUE(fs::is_empty(tmp));
  ::umount2(tmp.c_str(), MNT_DETACH);
}

}  // namespace
}  // namespace cli_test
