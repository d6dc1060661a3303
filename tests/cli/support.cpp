#include "tests/cli/support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "data/globals.h"
#include "runtime/clock.h"
#include "runtime/store/store.h"

namespace cli_test {
namespace fs = std::filesystem;

std::string read(const std::string& path) {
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
  fs::remove_all(scratch_);
  dir_ = scratch_ + "/data";
  fs::create_directories(dir_);
}

void Register::TearDown() {
  store::close_all();
  fs::remove_all(scratch_);
}

std::string Register::make_dir(const std::string& name) const {
  std::string d = scratch_ + "/" + name;
  fs::create_directories(d);
  return d;
}

Result Register::run(const std::vector<std::string>& args, const std::string& in) const {
  return run_in(dir_, args, in);
}

Result Register::run_in(const std::string& dir, const std::vector<std::string>& args,
                        const std::string& in) const {
  const std::string in_path = scratch_ + "/stdin", out_path = scratch_ + "/stdout",
                    err_path = scratch_ + "/stderr";
  write(in_path, in);
  std::vector<std::string> all = {TARVEN_PATH, "--data-dir", dir};
  all.insert(all.end(), args.begin(), args.end());
  pid_t pid = ::fork();
  if (pid == 0) {
    int i = ::open(in_path.c_str(), O_RDONLY);
    int o = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(i, 0);
    ::dup2(o, 1);
    ::dup2(e, 2);
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), read(out_path),
          read(err_path)};
}

void Register::open_files() const {
  store::set_directory(dir_);
  for (const DataFile& f : kDataFiles) {
    if (store::open(*f.file) == store::kFileNotFound) store::create(*f.file);
    ASSERT_EQ(store::errorcode(), 0) << f.name << ": " << store::error();
  }
}

void Register::close() const { store::close_all(); }

namespace {
void put_in(store::File& f) { ASSERT_EQ(store::add(f), 0) << store::error(); }
}  // namespace

void Register::sample() const {
  open_files();
  reset_globals();
  // Code page 437: 0x82 e acute, 0x90 E acute, 0x87 c cedilla, 0x81 u umlaut.
  AGY.AGENCYCODE = "SOC";
  AGY.AGENCYNAME = "Soci\x82t\x82 G\x82n\x82rale, \"Paris\"";
  AGY.RATING = "Tr\x8as bien";
  put_in(AGENCY);
  AGY.AGENCYCODE = "ZED";
  AGY.AGENCYNAME = "Zed Agency";
  AGY.RATING = "";
  put_in(AGENCY);
  LOC.LOCATIONCODE = "01";
  LOC.LOCATION = "Z\x81rich";
  put_in(LOCATION);
  LOC.LOCATIONCODE = "02";
  LOC.LOCATION = "Leeds";
  put_in(LOCATION);
  BRA = BranchRecord{};
  BRA.AGENCYCODE = "SOC";
  BRA.LOCATIONCDE = "01";
  BRA.RATING = "GOOD";
  BRA.ADDRESS1 = "1 Rue de la Gare";
  BRA.TELEPHONE = "01 23 45";
  put_in(BRANCH);
  BRA.AGENCYCODE = "ZED";
  BRA.LOCATIONCDE = "02";
  BRA.ADDRESS1 = "2 High St";
  BRA.ADDRESS4 = "LS1";
  put_in(BRANCH);
  STA.AGENCYCODE = "SOC";
  STA.BRANCHCODE = "01";
  STA.INITIALS = "FG";
  STA.STAFFNAME = "Fran\x87oise Gar\x87on";
  STA.RATING = "HELPFUL";
  put_in(STAFF);
  CON = ContactRecord{};
  CON.AGENCYCODE = "SOC";
  CON.LOCATIONCODE = "01";
  CON.STAFFCODE = "FG";
  CON.CNTCTDATE = dates::day_number(2026, 12, 22);
  CON.INFO = "Rates agreed; the CAF\x90 invoice, \"final\"";
  CON.NOTIFY = "Y";
  CON.PRINT = "N";
  std::string memo;
  for (int r = 1; r <= kMemoLines; ++r) {
    std::string line =
        "  Line " + std::to_string(r) + " of the notes, with a comma, and \"quotes\"";
    if (r == 7) line = "";
    line.resize(kMemoWidth, ' ');
    memo += line;
  }
  memo.replace(12 * kMemoWidth, kMemoWidth, std::string(kMemoWidth, 'x'));
  CON.MEMO = memo;
  put_in(CONTACT);
  CON = ContactRecord{};
  CON.AGENCYCODE = "ZED";
  CON.LOCATIONCODE = "02";
  CON.CNTCTDATE = dates::day_number(2025, 1, 5);
  CON.INFO = "Phoned, nobody named";
  CON.NOTIFY = "N";
  CON.PRINT = "Y";
  CON.MEMO = "Left a message.";
  put_in(CONTACT);
  close();
}

}  // namespace cli_test
