// The program as `cmake --install` leaves it under a prefix: the program, the
// help file it falls back on, the manual page, and the bash completion,
// which offers what the installed program's --help names.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/program.h"
#include "tests/e2e/tmux.h"

namespace {
namespace fs = std::filesystem;

// The standard output of a shell command line; its status in *status.
std::string output_of(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  const int rc = ::pclose(p);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

class Installed : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    top_ = new fs::path(fs::temp_directory_path() / ("tarven-install-" + std::to_string(getpid())));
    fs::remove_all(*top_);
    int status = -1;
    const std::string log =
        output_of(std::string(CMAKE_COMMAND) + " --install " + quoted(BUILD_DIR) + " --prefix " +
                      quoted((*top_ / "usr").string()) + " 2>&1",
                  &status);
    ASSERT_EQ(status, 0) << log;
  }
  static void TearDownTestSuite() {
    e2e::remove_tree(top_->string());
    delete top_;
  }
  static fs::path prefix() { return *top_ / "usr"; }
  static std::string program() { return (prefix() / "bin/tarven").string(); }

  // What the completion offers for the words typed so far (the last one
  // being completed), one a line, sorted; run in the test's directory
  // `cwd`.
  static std::vector<std::string> complete(const std::string& line, const fs::path& cwd) {
    const std::string script =
        "source " + quoted((prefix() / "share/bash-completion/completions/tarven").string()) +
        "; read -ra COMP_WORDS <<< " + quoted(line) +
        (line.empty() || line.back() == ' ' ? "; COMP_WORDS+=('')" : "") +
        "; COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _tarven; printf '%s\\n' \"${COMPREPLY[@]}\"";
    std::istringstream out(
        output_of("cd " + quoted(cwd.string()) + " && bash --norc -c " + quoted(script)));
    std::set<std::string> words;
    for (std::string w; std::getline(out, w);)
      if (!w.empty()) words.insert(w);
    return {words.begin(), words.end()};
  }

  static fs::path* top_;
};
fs::path* Installed::top_ = nullptr;

TEST_F(Installed, EverythingIsInItsPlace) {
  for (const char* f : {"bin/tarven", "share/tarven/TARVEN.HLP", "share/man/man1/tarven.1",
                        "share/bash-completion/completions/tarven"})
    EXPECT_TRUE(fs::is_regular_file(prefix() / f)) << f;
}

TEST_F(Installed, CompletionOffersCommandsOptionsFilesAndFormats) {
  const fs::path here = *top_ / "here";
  fs::create_directories(here / "reports");
  std::fclose(std::fopen((here / "agency.csv").c_str(), "w"));
  using W = std::vector<std::string>;
  struct Case {
    std::string line;
    W offered;
  };
  const Case cases[] = {
      {"tarven ex", {"export"}},
      {"tarven --data-dir /srv/x st", {"stale"}},
      {"tarven --mo", {"--monochrome"}},
      {"tarven export ", {"agency", "branch", "contact", "location", "staff"}},
      {"tarven export staff --format ", {"csv", "jsonl", "vcard"}},
      {"tarven search x --format ", {"csv", "jsonl", "text"}},
      {"tarven import --format ", {"csv", "jsonl"}},
      {"tarven export agency --ex", {"--excel"}},
      {"tarven export agency -o ag", {"agency.csv"}},
      {"tarven import agency ag", {"agency.csv"}},
      {"tarven import ", {"agency", "branch", "contact", "location", "staff"}},
      {"tarven import agency agency.csv ", {"agency.csv", "reports"}},
      {"tarven backup re", {"reports"}},
      {"tarven --data-dir ", {"reports"}},
      {"tarven pdf --paper ", {"a4", "letter"}},
      {"tarven stale --days ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(complete(c.line, here), c.offered) << c.line;

  // Every command the installed program names (from its verb table), and
  // every option of each; and no command besides.
  const std::string help = output_of(quoted(program()) + " --help");
  const std::regex verb_line("\n  ([a-z]+)( |\n)");
  W verbs;
  for (std::sregex_iterator it(help.begin(), help.end(), verb_line), end; it != end; ++it) {
    const std::string verb = (*it)[1];
    verbs.push_back(verb);
    EXPECT_EQ(complete("tarven " + verb, here), W{verb});
    const std::string own = output_of(quoted(program()) + " " + verb + " --help");
    const W offered = complete("tarven " + verb + " --", here);
    const std::regex option("(--[a-z][a-z-]*)");
    for (std::sregex_iterator o(own.begin(), own.end(), option), e; o != e; ++o)
      EXPECT_TRUE(std::find(offered.begin(), offered.end(), (*o)[1]) != offered.end())
          << verb << " " << (*o)[1];
  }
  // The pattern found the command lines of the help at all.
  EXPECT_GE(verbs.size(), 8U) << help;
  std::sort(verbs.begin(), verbs.end());
  EXPECT_EQ(complete("tarven ", here), verbs);
}

// With no help file in its data directory the installed program shows the
// installed one; the program of the build tree has none to fall back on.
TEST_F(Installed, TheInstalledHelpFileServesADataDirectoryWithoutOne) {
  const fs::path dir = *top_ / "register";
  fs::create_directories(dir);
  std::FILE* in = std::fopen((dir / "agency.csv").c_str(), "w");
  std::fputs("AGENCYCODE,AGENCYNAME\r\nABC,Alpha\r\n", in);
  std::fclose(in);
  int status = -1;
  output_of(quoted(program()) + " --data-dir " + quoted(dir.string()) + " import agency " +
                quoted((dir / "agency.csv").string()),
            &status);
  ASSERT_EQ(status, 0);
  for (const auto& [binary, shown] : {std::pair{program(), "Table of Agencies  "},
                                      {std::string(TARVEN_PATH), "Help file cannot be found"}}) {
    e2e::Tmux t(e2e::Launch{binary + " --data-dir " + quoted(dir.string()),
                            {{"ASAN_OPTIONS", "detect_leaks=0"}}});
    ASSERT_TRUE(t.wait_for("Harrowdale : Main Menu")) << t.dump();
    t.keys({"Down", "Down", "Enter"});
    ASSERT_TRUE(t.wait_for("Harrowdale : Table of Agencies")) << t.dump();
    t.keys({"F1"});
    EXPECT_TRUE(t.wait_for(shown)) << binary << "\n" << t.dump();
  }
  EXPECT_FALSE(fs::exists(dir / "TARVEN.HLP"));
}

}  // namespace
