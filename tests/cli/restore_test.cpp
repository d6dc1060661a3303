// restore checks a backup's files together before it replaces anything,
// and keeps what it replaces.
#include <filesystem>
#include <thread>

#include "data/globals.h"
#include "tests/cli/support.h"
#include "tests/support/seed.h"

namespace cli_test {
namespace {
namespace fs = std::filesystem;

using Restore = Register;

std::string folder_of(const Result& r) { return r.out.substr(0, r.out.find('\n')); }

// Entries of the data directory a restore may leave behind.
std::vector<std::string> left_in(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().starts_with(prefix)) found.push_back(e.path());
  return found;
}

TEST_F(Restore, FilesOfDifferentMomentsAreRefusedAndWhatIsReplacedIsKept) {
  sample();
  write(path("TARVEN.HLP"), "help text\n");
  const std::string backups = scratch() + "/backups";
  Result r = run({"backup", backups});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string earlier = folder_of(r);
  // An agency and its branch added; the next backup a second later.
  open_files();
  seed::agency({.code = "NEW", .name = "New Agency"});
  seed::branch({.agency = "NEW", .location = "02", .address1 = "3 New St"});
  close();
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  r = run({"backup", backups});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string later = folder_of(r);

  // The later BRANCH.DAT beside the earlier AGENCY.DAT: each file sound,
  // together a branch of an agency not on file.
  const std::string mixed = scratch() + "/mixed";
  fs::copy(earlier, mixed);
  fs::copy_file(later + "/BRANCH.DAT", mixed + "/BRANCH.DAT", fs::copy_options::overwrite_existing);
  const std::string before = run({"export", "branch"}).out + run({"export", "agency"}).out;
  r = run({"restore", mixed});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("BRANCH.DAT: record 3: NEW"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("not on file"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("tarven restore: the backup's files do not agree with each other (1 "
                       "problem): nothing restored\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(run({"export", "branch"}).out + run({"export", "agency"}).out, before);
  EXPECT_TRUE(left_in(dir(), "replaced-").empty());
  EXPECT_TRUE(left_in(dir(), ".tarven-restore.").empty());

  // A sound restore keeps the files it replaces, named in its output; that
  // folder restores what was there.
  write(path("TARVEN.HLP"), "changed help\n");
  r = run({"restore", earlier});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> kept = left_in(dir(), "replaced-");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(r.out,
            "restored from " + earlier + "\nthe files replaced are kept in " + kept[0] + "\n");
  EXPECT_NE(run({"export", "branch"}).out + run({"export", "agency"}).out, before);
  EXPECT_EQ(read(kept[0] + "/TARVEN.HLP"), "changed help\n");
  EXPECT_EQ(run({"check"}).status, 0);
  r = run({"restore", kept[0]});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(run({"export", "branch"}).out + run({"export", "agency"}).out, before);
  EXPECT_EQ(read(path("TARVEN.HLP")), "changed help\n");
  EXPECT_TRUE(left_in(dir(), ".tarven-restore.").empty());
}

}  // namespace
}  // namespace cli_test
