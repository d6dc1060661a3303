// A verb's row in the verb table holds the verb to what it says it does to
// the data files: one that only reads, or touches none, is refused a file
// to write (or to read) before anything is opened or created.
#include <filesystem>

#include "cli/common.h"
#include "runtime/store/store.h"
#include "tests/cli/support.h"

namespace cli_test {
namespace {
namespace fs = std::filesystem;

using Rows = Register;

TEST_F(Rows, OpenOnlyWhatTheRowSays) {
  store::set_directory(dir());
  const DataFile* agency = cli::find_file("agency");
  struct Case {
    cli::Files files;
    bool write;
    int status;
    bool file_after;  // AGENCY.DAT there after it: nothing made when refused
  };
  // In this order: the first to write makes the file the last reads.
  const Case cases[] = {
      {cli::Files::kReads, true, cli::kCannotRun, false},
      {cli::Files::kNone, true, cli::kCannotRun, false},
      {cli::Files::kNone, false, cli::kCannotRun, false},
      {cli::Files::kWrites, true, cli::kDone, true},
      {cli::Files::kReads, false, cli::kDone, true},
  };
  for (const Case& c : cases) {
    const cli::Verb row{"probe", "", "", nullptr, c.files};
    cli::begin_verb(row);
    ::testing::internal::CaptureStderr();
    const int status = c.write ? cli::open_for_writing({agency}) : cli::open_for_reading({agency});
    const std::string said = ::testing::internal::GetCapturedStderr();
    const auto files = static_cast<int>(c.files);
    EXPECT_EQ(status, c.status) << files << " " << c.write << " " << said;
    if (c.status == cli::kCannotRun) {
      EXPECT_EQ(said, std::string("tarven probe: its row in the verb table says it does not ") +
                          (c.write ? "write" : "read") + " the data files\n")
          << files;
    }
    EXPECT_EQ(fs::exists(path("AGENCY.DAT")), c.file_after) << files << " " << c.write;
    store::close_all();
  }
}

}  // namespace
}  // namespace cli_test
