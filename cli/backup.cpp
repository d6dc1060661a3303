// tarven backup: a consistent copy of the five data files and the help
// file in DIR/TARVEN-YYYYMMDD-HHMMSS/, each checked once written; --keep N
// then removes the oldest such folders beyond N.
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "cli/cli.h"
#include "cli/common.h"
#include "cli/copy.h"
#include "runtime/store/store.h"

namespace cli {
namespace {
namespace fs = std::filesystem;

std::string stamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "TARVEN-%Y%m%d-%H%M%S", &tm);
  return buf;
}

int make_backup(const fs::path& folder) {
  for (const DataFile& f : kDataFiles)
    if (refuse_data_file((folder / f.file->decl().file_name).string())) return kCannotRun;
  if (refuse_data_file((folder / kHelpFile).string())) return kCannotRun;
  for (const DataFile& f : kDataFiles) {
    std::string to = (folder / f.file->decl().file_name).string();
    if (store::backup(*f.file, to) == 0) continue;
    if (store::errorcode() == store::kNotSupported) {
      say("a register on a database is copied with the server's own tool, not by backup: "
          "pg_dump --schema=tarven");
      return kCannotRun;
    }
    say(std::string(f.file->decl().file_name) + ": " + store::error());
    return kCannotRun;
  }
  const fs::path help = fs::path(store::directory()) / kHelpFile;
  if (fs::exists(help)) {
    std::string why = copy_file(help.string(), (folder / kHelpFile).string());
    if (!why.empty()) {
      say(why);
      return kCannotRun;
    }
  }
  return kDone;
}

// True for a backup folder's name: TARVEN-YYYYMMDD-HHMMSS.
bool is_backup_name(const std::string& name) {
  static constexpr std::string_view kShape = "TARVEN-dddddddd-dddddd";
  if (name.size() != kShape.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    bool digit = name[i] >= '0' && name[i] <= '9';
    if (kShape[i] == 'd' ? !digit : name[i] != kShape[i]) return false;
  }
  return true;
}

// Removes the oldest backup folders of `dir` beyond `keep`.
void prune(const fs::path& dir, int keep) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.is_directory() && is_backup_name(e.path().filename().string())) found.push_back(e.path());
  std::sort(found.begin(), found.end());  // the names sort by time
  for (std::size_t i = 0; i + static_cast<std::size_t>(keep) < found.size(); ++i)
    fs::remove_all(found[i], ec);
}

}  // namespace

int run_backup(int argc, char** argv) {
  CLI::App app{"Copies the data files and the help file into DIR/TARVEN-YYYYMMDD-HHMMSS/."};
  prepare(app, "backup");
  std::string dir;
  int keep = 0;
  app.add_option("DIR", dir, "where the backup folders are kept")->required();
  app.add_option("--keep", keep, "then keep only the newest N backup folders")
      ->check(CLI::PositiveNumber);
  if (int rc = parse(app, argc, argv); rc >= 0) return rc;
  if (int rc = open_for_reading(
          {&kDataFiles[0], &kDataFiles[1], &kDataFiles[2], &kDataFiles[3], &kDataFiles[4]});
      rc != 0)
    return rc;
  std::error_code ec;
  fs::create_directories(dir, ec);
  const fs::path folder = fs::path(dir) / stamp();
  if (!fs::create_directory(folder, ec)) {
    say(folder.string() + ": " + (ec ? ec.message() : "already exists"));
    return kCannotRun;
  }
  if (int rc = make_backup(folder); rc != kDone) {
    fs::remove_all(folder, ec);
    return rc;
  }
  std::printf("%s\n", folder.string().c_str());
  if (keep > 0) prune(dir, keep);
  return kDone;
}

}  // namespace cli
