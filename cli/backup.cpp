// tarven backup: a consistent copy of the five data files and the help
// file in DIR/TARVEN-YYYYMMDD-HHMMSS/, each checked once written; --keep N
// then removes the oldest such folders beyond N.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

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
    say(named(*f.file) + ": " + store::error());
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

// Keeps `made` and the keep - 1 newest other backup folders of `dir`,
// removing the rest. The folder just made always stays, even when another
// one's name (a clock set wrong) sorts after it.
void prune(const fs::path& dir, const fs::path& made, int keep) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.is_directory() && is_backup_name(e.path().filename().string()) &&
        e.path().filename() != made.filename())
      found.push_back(e.path());
  std::sort(found.begin(), found.end());  // the names sort by time
  for (std::size_t i = 0; i + static_cast<std::size_t>(keep - 1) < found.size(); ++i)
    fs::remove_all(found[i], ec);
}

// Makes a new folder DIR/TARVEN-YYYYMMDD-HHMMSS. When that second's folder
// exists already (a backup a moment ago), waits for the next second, so that
// every backup has a name of the same shape.
bool make_folder(const fs::path& dir, fs::path& folder) {
  std::error_code ec;
  for (int tries = 0; tries < 3; ++tries) {
    folder = dir / stamp();
    if (fs::create_directory(folder, ec)) return true;
    if (ec) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(
        1000 - static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count() %
                                1000)));
  }
  say(folder.string() + ": " + (ec ? ec.message() : "already exists"));
  return false;
}

}  // namespace

int run_backup(int argc, char** argv) {
  CLI::App app{"Copies the data files and the help file into DIR/TARVEN-YYYYMMDD-HHMMSS/."};
  prepare(app, "backup");
  std::string dir;
  int keep = 0;
  app.add_option("DIR", dir, "where the backup folders are kept")->required();
  app.add_option("--keep", keep, "then keep only the newest N backup folders")
      ->check(CLI::Validator(
          [](const std::string& v) {
            int n = 0;
            auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
            return ec == std::errc{} && p == v.data() + v.size() && n > 0
                       ? std::string()
                       : std::string("takes a number of folders, 1 or more");
          },
          "N"));
  if (int rc = parse(app, argc, argv); rc >= 0) return rc;
  if (int rc = open_all_for_reading(); rc != 0) return rc;
  std::error_code ec;
  // DIR itself is made where missing, its parent never: a backup medium not
  // mounted must not turn into a folder filling the local disk.
  if (!fs::is_directory(dir, ec)) {
    fs::path parent = fs::path(dir).lexically_normal().parent_path();
    if (parent.empty()) parent = ".";
    if (!fs::is_directory(parent, ec)) {
      say(dir + ": its parent directory " + parent.string() +
          " is missing (a medium not mounted?); nothing backed up");
      return kCannotRun;
    }
    fs::create_directory(dir, ec);
  }
  fs::path folder;
  if (!make_folder(dir, folder)) return kCannotRun;
  if (int rc = make_backup(folder); rc != kDone) {
    fs::remove_all(folder, ec);
    return rc;
  }
  std::printf("%s\n", folder.string().c_str());
  if (keep > 0) prune(dir, folder, keep);
  return kDone;
}

}  // namespace cli
