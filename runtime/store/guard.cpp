// Which paths are the store's own. A data file must be opened by nothing
// but the store: the files are held with POSIX record locks, which belong to
// the process, so closing any other descriptor on a data file (a printer
// job, a help file read) silently drops the lock that keeps a second
// program out.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "runtime/store/store.h"

namespace store {
namespace {

// Every declared file; data files are named by their declarations, so a
// file counts before it is opened too.
std::vector<const FileDecl*>& declared() {
  static std::vector<const FileDecl*> files;
  return files;
}

// The names beside a data file that its journals may take.
constexpr const char* kCompanions[] = {"", "-journal", "-wal", "-shm"};

std::string parent_of(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What an open() of `path` (with O_CREAT) would reach: symbolic links are
// followed to their end, a dangling one to the name it would create.
std::string final_target(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    std::string to(PATH_MAX, '\0');
    ssize_t n = ::readlink(path.c_str(), to.data(), to.size());
    if (n <= 0) break;
    to.resize(static_cast<std::size_t>(n));
    path = to[0] == '/' ? to : parent_of(path) + "/" + to;
  }
  return path;
}

bool same_inode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A name the store keeps in the data directory: a data file, a journal
// kept beside it, or what the store itself keeps beside the files (an undo
// part "FILE.DAT.GROUP.undo", a file made under "FILE.DAT.new.PID", a batch
// marker "batch.GROUP.open").
bool own_name(const std::string& name, std::string* which) {
  bool own = name.starts_with("batch.") && name.ends_with(".open");
  for (const FileDecl* decl : declared()) {
    if (own) break;
    const std::string file = decl->file_name;
    if (!name.starts_with(file)) continue;
    if (name.size() == file.size() || name[file.size()] == '.') own = true;
    for (const char* companion : kCompanions)
      if (*companion != '\0' && name == file + companion) own = true;
  }
  if (own && which != nullptr) *which = name;
  return own;
}

}  // namespace

bool is_own_file(const struct stat& st, std::string* which) {
  if (declared().empty()) return false;
  DIR* d = ::opendir(directory().c_str());
  if (d == nullptr) return false;
  bool found = false;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    struct stat own_st;
    if (own_name(name, nullptr) && ::stat((directory() + "/" + name).c_str(), &own_st) == 0 &&
        same_inode(st, own_st)) {
      if (which != nullptr) *which = name;
      found = true;
      break;
    }
  }
  ::closedir(d);
  return found;
}

bool is_own_name(const struct stat& dir, const std::string& name, std::string* which) {
  struct stat data_dir_st;
  return ::stat(directory().c_str(), &data_dir_st) == 0 && same_inode(dir, data_dir_st) &&
         own_name(name, which);
}

std::string describe_own(const std::string& which) {
  if (which.starts_with("batch.")) return "the batch marker " + which + " of the data files";
  for (const FileDecl* decl : declared()) {
    const std::string file = decl->file_name;
    if (which.starts_with(file + ".") && which != file)
      return "the file " + which + " the store keeps beside the data file " + file;
  }
  return "the data file " + which;
}

void declare_file(const FileDecl& decl) { declared().push_back(&decl); }
void forget_file(const FileDecl& decl) {
  auto& files = declared();
  auto at = std::find(files.begin(), files.end(), &decl);
  if (at != files.end()) files.erase(at);
}

bool is_data_file(const std::string& path, std::string* which) {
  if (path.empty() || declared().empty()) return false;
  const std::string target = final_target(path);
  // The same name in the same directory, however the directory is spelt,
  // or the same file under any name (a hard link).
  struct stat dir_st, target_st;
  if (::stat(parent_of(target).c_str(), &dir_st) == 0 &&
      is_own_name(dir_st, name_of(target), which))
    return true;
  return ::stat(target.c_str(), &target_st) == 0 && is_own_file(target_st, which);
}

}  // namespace store
