// tarven restore: checks every file of a backup first, then replaces the
// data directory's files with them: all are staged beside their files
// first, then renamed into place. Refused while another copy of the program has the files open.
#include <filesystem>
#include <vector>

#include "cli/cli.h"
#include "cli/common.h"
#include "cli/copy.h"
#include "runtime/store/store.h"

namespace cli {

int run_restore(int argc, char** argv) {
  CLI::App app{"Replaces the data files (and the help file) by those of a backup folder."};
  prepare(app, "restore");
  std::string backup;
  app.add_option("BACKUP", backup, "a folder made by tarven backup")->required();
  if (int rc = parse(app, argc, argv); rc >= 0) return rc;
  namespace fs = std::filesystem;
  if (!fs::is_directory(store::directory())) {
    say(store::directory() + ": no such data directory");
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
  // Another copy of the program is seen before anything is replaced.
  for (const DataFile& f : kDataFiles) {
    int code = store::open(*f.file);
    store::close(*f.file);
    if (code == store::kAccessDenied) {
      say(std::string(f.file->decl().file_name) + ": ACCESS DENIED" + denied_because(*f.file) +
          ": nothing restored");
      return kCannotRun;
    }
  }
  // All or none: a failure before the files are put in place changes nothing.
  std::vector<store::RestoreFile> files;
  for (const DataFile& f : kDataFiles)
    files.push_back({&f.file->decl(), (fs::path(backup) / f.file->decl().file_name).string()});
  std::size_t failed = 0, replaced = 0;
  if (store::restore(files, failed, replaced) != 0) {
    say(std::string(files[failed].decl->file_name) + ": " + store::error() +
        (replaced == 0 ? ": nothing restored" : ""));
    return kCannotRun;
  }
  const fs::path help = fs::path(backup) / kHelpFile;
  if (fs::exists(help)) {
    std::string why = copy_file(help.string(), (fs::path(store::directory()) / kHelpFile).string());
    if (!why.empty()) {
      say(why);
      return kCannotRun;
    }
  }
  std::printf("restored from %s\n", backup.c_str());
  return kDone;
}

}  // namespace cli
