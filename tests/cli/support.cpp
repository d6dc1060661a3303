/*
 * Fills a scratch register through the store and runs programs against it in child processes,
 * handing back exit status and both output streams. SetUp makes the directories, and TearDown
 * closes the store before deleting them. run() and run_in() put --data-dir ahead of the arguments
 * and end in run_program(). The store holds the data files between open_files() and close(), and
 * meanwhile a child that writes them is refused.
 */
#include "tests/cli/support.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "data/globals.h"
#include "runtime/clock.h"
#include "runtime/store/store.h"
#include "tests/support/seed.h"

namespace cli_test {
namespace fs = std::filesystem;

std::string read(const std::string& path) {
  // A file that cannot be opened reads as "", the same as an empty one.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

int today() { return rt::today(); }

void Register::SetUp() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  scratch_ = (fs::temp_directory_path() /
              ("tarven-cli-" + std::string(info->name()) + "-" + std::to_string(::getpid())))
                 .string();
  // Clears what a run that died before TearDown left under a reused process id.
  fs::remove_all(scratch_);
  dir_ = scratch_ + "/data";
  fs::create_directories(dir_);
}

void Register::TearDown() {
  // A test cut short by a failed ASSERT may still hold the files open.
  store::close_all();
  fs::remove_all(scratch_);
}

std::string Register::make_dir(const std::string& name) const {
  std::string d = scratch_ + "/" + name;
  fs::create_directories(d);
  return d;
}

std::string Register::mounted_copy(const std::string& name, const std::string& size) const {
  std::string d = make_dir(name);
  if (::mount("tarven-cli-test", d.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0) return "";
  // copy_file throws when a source is missing, so the register must be filled and closed first.
  for (const char* f : {"AGENCY.DAT", "BRANCH.DAT", "STAFF.DAT", "CONTACT.DAT", "LOCATION.DAT"})
    fs::copy_file(dir_ + "/" + f, d + "/" + f);
  return d;
}

Result Register::run(const std::vector<std::string>& args, const std::string& in) const {
  return run_in(dir_, args, in);
}

Result Register::run_in(const std::string& dir, const std::vector<std::string>& args,
                        const std::string& in) const {
  std::vector<std::string> all = {"--data-dir", dir};
  all.insert(all.end(), args.begin(), args.end());
  return run_program(TARVEN_PATH, all, {}, in);
}

Result Register::run_program(const std::string& program, const std::vector<std::string>& args,
                             const std::vector<std::string>& env, const std::string& in) const {
  // Files rather than pipes: the child cannot block on a full pipe while the parent waits. Every
  // run reuses these names, so runs in one test must not overlap.
  const std::string in_path = scratch_ + "/stdin", out_path = scratch_ + "/stdout",
                    err_path = scratch_ + "/stderr";
  write(in_path, in);
  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  pid_t pid = ::fork();
  if (pid == 0) {
    int i = ::open(in_path.c_str(), O_RDONLY);
    int o = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(i, 0);
    ::dup2(o, 1);
    ::dup2(e, 2);
    // The tester's own settings file is never read.
    ::setenv("XDG_CONFIG_HOME", (scratch_ + "/config").c_str(), 1);
    for (const std::string& v : env) {
      // Splits at the first '=', so "A=b=c" sets A to "b=c" and "A=" sets it empty.
      const std::size_t eq = v.find('=');
      if (eq == std::string::npos)
        ::unsetenv(v.c_str());
      else
        ::setenv(v.substr(0, eq).c_str(), v.c_str() + eq + 1, 1);
    }
    std::vector<char*> argv;
    argv.reserve(all.size() + 1);
    // These pointers reach into the strings of all, which must stay unchanged until execv.
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Death by a signal becomes 128 plus its number, as in a shell: SIGKILL, 9, gives 137.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), read(out_path),
          read(err_path)};
}

void Register::open_files() const {
  reset_globals();
  store::set_directory(dir_);
  for (const DataFile& f : kDataFiles) {
    // Only a missing file is created; another open error is left for the check below.
    if (store::open(*f.file) == store::kFileNotFound) store::create(*f.file);
    ASSERT_EQ(store::errorcode(), 0) << f.name << ": " << store::error();
  }
}

void Register::close() const { store::close_all(); }

// Tests rely on the record counts: with two branches and two contacts here, the next one added to
// either file is record 3.
void Register::sample() const {
  open_files();
  // Code page 437: 0x82 e acute, 0x90 E acute, 0x87 c cedilla, 0x81 u umlaut.
  seed::agency(
      {.code = "SOC", .name = "Soci\x82t\x82 G\x82n\x82rale, \"Paris\"", .rating = "Tr\x8as bien"});
  seed::agency({.code = "ZED", .name = "Zed Agency"});
  seed::location({.code = "01", .name = "Z\x81rich"});
  seed::location({.code = "02", .name = "Leeds"});
  seed::branch({.agency = "SOC",
                .location = "01",
                .telephone = "01 23 45",
                .rating = "GOOD",
                .address1 = "1 Rue de la Gare"});
  seed::branch({.agency = "ZED",
                .location = "02",
                .telephone = "01 23 45",
                .rating = "GOOD",
                .address1 = "2 High St",
                .address4 = "LS1"});
  seed::staff({.agency = "SOC",
               .branch = "01",
               .initials = "FG",
               .name = "Fran\x87oise Gar\x87on",
               .rating = "HELPFUL"});
  std::string memo;
  for (int r = 1; r <= kMemoLines; ++r) {
    std::string line =
        "  Line " + std::to_string(r) + " of the notes, with a comma, and \"quotes\"";
    if (r == 7) line = "";
    line.resize(kMemoWidth, ' ');
    memo += line;
  }
  memo.replace(12 * kMemoWidth, kMemoWidth, std::string(kMemoWidth, 'x'));
  seed::contact({.agency = "SOC",
                 .location = "01",
                 .date = dates::day_number(2026, 12, 22),
                 .staff = "FG",
                 .info = "Rates agreed; the CAF\x90 invoice, \"final\"",
                 .notify = "Y",
                 .print = "N",
                 .memo = memo});
  seed::contact({.agency = "ZED",
                 .location = "02",
                 .date = dates::day_number(2025, 1, 5),
                 .info = "Phoned, nobody named",
                 .notify = "N",
                 .print = "Y",
                 .memo = "Left a message."});
  close();
}

}  // namespace cli_test
