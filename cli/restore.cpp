// tarven restore: checks every file of a backup first, each alone and then
// all together (the references between them, as check does, on copies
// staged in a private folder of the data directory); then keeps the files
// it replaces in a folder of their own and replaces them: all are staged
// beside their files first, then renamed into place. Refused while another
// copy of the program has the files open.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "cli/check.h"
#include "cli/cli.h"
#include "cli/common.h"
#include "cli/copy.h"
#include "runtime/files.h"
#include "runtime/store/store.h"

namespace cli {
namespace {
namespace fs = std::filesystem;

// `move`: the folder is this program's own staging folder.
std::vector<store::RestoreFile> files_in(const fs::path& folder, bool move) {
  std::vector<store::RestoreFile> files;
  for (const DataFile& f : kDataFiles)
    files.push_back({&f.file->decl(), (folder / f.file->decl().file_name).string(), move});
  return files;
}

// The backup's files copied into `staging` (a folder of the data directory
// of this process's own) and checked together there: 0, or the verb's
// status once said.
int check_together(const std::string& data, const fs::path& backup, const fs::path& staging) {
  std::error_code ec;
  if (!fs::create_directory(staging, ec)) {
    say(staging.string() + ": " + (ec ? ec.message() : "already exists"));
    return kCannotRun;
  }
  store::set_directory(staging.string());
  std::size_t failed = 0, replaced = 0;
  int rc = kDone;
  if (store::restore(files_in(backup, false), failed, replaced) != 0) {
    say(std::string(kDataFiles[failed].file->decl().file_name) + ": " + store::error() +
        ": nothing restored");
    rc = kCannotRun;
  } else if (long problems = check_files(stderr); problems != 0) {
    if (problems > 0)
      say("the backup's files do not agree with each other (" + std::to_string(problems) +
          (problems == 1 ? " problem" : " problems") + "): nothing restored");
    rc = problems > 0 ? kProblems : kCannotRun;
  }
  store::set_directory(data);
  return rc;
}

// A new folder DATA/replaced-YYYYMMDD-HHMMSS[-N] for what a restore replaces.
bool make_keep(const std::string& data, fs::path& keep) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "replaced-%Y%m%d-%H%M%S", &tm);
  std::error_code ec;
  for (int n = 0; n < 100; ++n) {
    keep = fs::path(data) / (n == 0 ? std::string(stamp) : stamp + ("-" + std::to_string(n)));
    if (fs::create_directory(keep, ec)) return true;
    if (ec) break;
  }
  say(keep.string() + ": " + (ec ? ec.message() : "already exists"));
  return false;
}

// Keeps the data directory's files (and the help file) in `keep` before
// they are replaced: a sound file copied as backup copies it, one the store
// cannot open (damaged, another program's) byte for byte. 0, or the verb's
// status once said.
int keep_current(const std::string& data, const fs::path& keep) {
  for (const DataFile& f : kDataFiles) {
    const std::string name = f.file->decl().file_name;
    const std::string to = (keep / name).string();
    struct stat st;
    // Nothing there, or nothing a file copy can keep (the restore refuses it).
    if (::lstat((data + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    int code = store::open(*f.file);
    if (code == store::kAccessDenied) {
      say(name + ": ACCESS DENIED" + denied_because(*f.file) + ": nothing restored");
      return kCannotRun;
    }
    std::string why;
    if (code == 0 || code == store::kRebuild) {
      if (store::backup(*f.file, to) != 0) why = to + ": " + store::error();
      store::close(*f.file);
    } else {
      why = copy_file(data + "/" + name, to);
    }
    if (!why.empty()) {
      say(why + ": nothing restored");
      return kCannotRun;
    }
  }
  const fs::path help = fs::path(data) / kHelpFile;
  if (fs::exists(help)) {
    if (std::string why = copy_file(help.string(), (keep / kHelpFile).string()); !why.empty()) {
      say(why + ": nothing restored");
      return kCannotRun;
    }
  }
  rt::sync_directory(keep.string());
  return kDone;
}

}  // namespace

int run_restore(int argc, char** argv) {
  CLI::App app{"Replaces the data files (and the help file) by those of a backup folder."};
  prepare(app, "restore");
  std::string backup;
  app.add_option("BACKUP", backup, "a folder made by tarven backup")->required();
  if (int rc = parse(app, argc, argv); rc >= 0) return rc;
  // A copy: the check of the backup moves the store's directory and back.
  // NOLINTNEXTLINE(performance-unnecessary-copy-initialization)
  const std::string data = store::directory();
  if (!fs::is_directory(data)) {
    say(data + ": no such data directory");
    return kCannotRun;
  }
  for (const DataFile& f : kDataFiles)
    if (refuse_data_file((fs::path(backup) / f.file->decl().file_name).string())) return kCannotRun;
  bool sound = true;
  for (const DataFile& f : kDataFiles) {
    const std::string from = (fs::path(backup) / f.file->decl().file_name).string();
    if (store::check_copy(f.file->decl(), from) != 0) {
      if (store::errorcode() == store::kNotSupported) {
        say("a register on a database is restored with the server's own tools, not by "
            "restore: psql or pg_restore on what pg_dump wrote");
        return kCannotRun;
      }
      say(from + ": " + store::error());
      sound = false;
    }
  }
  if (!sound) {
    say("the backup is not sound: nothing restored");
    return kProblems;
  }
  // Another copy of the program is seen before anything is copied.
  for (const DataFile& f : kDataFiles) {
    int code = store::open(*f.file);
    store::close(*f.file);
    if (code == store::kAccessDenied) {
      say(std::string(f.file->decl().file_name) + ": ACCESS DENIED" + denied_because(*f.file) +
          ": nothing restored");
      return kCannotRun;
    }
  }
  // Each file may be sound alone and still not fit the others (files of
  // two backups): they are checked together before anything is replaced.
  // The staging folder of a process that is gone is left over from a crash.
  const std::string pid = std::to_string(::getpid());
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(data, ec)) {
    const std::string name = e.path().filename().string();
    if (name.starts_with(".tarven-restore.") && rt::process_gone(name.substr(16)))
      fs::remove_all(e.path(), ec);
  }
  const fs::path staging = fs::path(data) / (".tarven-restore." + pid);
  int rc = check_together(data, backup, staging);
  fs::path keep;
  if (rc == kDone && !make_keep(data, keep)) rc = kCannotRun;
  if (rc == kDone) rc = keep_current(data, keep);
  // All or none: a failure before the files are put in place changes nothing.
  std::size_t failed = 0, replaced = 0;
  if (rc == kDone && store::restore(files_in(staging, true), failed, replaced) != 0) {
    say(std::string(kDataFiles[failed].file->decl().file_name) + ": " + store::error() +
        (replaced == 0 ? ": nothing restored"
                       : ": the files replaced so far are kept in " + keep.string()));
    rc = kCannotRun;
  }
  fs::remove_all(staging, ec);
  if (rc != kDone && replaced == 0 && !keep.empty()) fs::remove_all(keep, ec);
  if (rc != kDone) return rc;
  const fs::path help = fs::path(backup) / kHelpFile;
  if (fs::exists(help)) {
    std::string why = copy_file(help.string(), (fs::path(data) / kHelpFile).string());
    if (!why.empty()) {
      say(why);
      return kCannotRun;
    }
  }
  std::printf("restored from %s\nthe files replaced are kept in %s\n", backup.c_str(),
              keep.string().c_str());
  return kDone;
}

}  // namespace cli
