// Which paths are the store's own. A data file must be opened by nothing
// but the store: the files are held with POSIX record locks, which belong to
// the process, so closing any other descriptor on a data file (a printer
// job, a help file read) silently drops the lock that keeps a second
// program out.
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

// The names beside a data file that SQLite may make for it.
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

}  // namespace

void declare_file(const FileDecl& decl) { declared().push_back(&decl); }
void forget_file(const FileDecl& decl) {
  auto& files = declared();
  auto at = std::find(files.begin(), files.end(), &decl);
  if (at != files.end()) files.erase(at);
}

bool is_data_file(const std::string& path, std::string* which) {
  if (path.empty() || declared().empty()) return false;
  const std::string target = final_target(path);
  struct stat target_st, dir_st, data_dir_st;
  const bool exists = ::stat(target.c_str(), &target_st) == 0;
  // The same name in the same directory, however the directory is spelt.
  const bool in_data_dir = ::stat(parent_of(target).c_str(), &dir_st) == 0 &&
                           ::stat(directory().c_str(), &data_dir_st) == 0 &&
                           same_inode(dir_st, data_dir_st);
  const std::string name = name_of(target);
  for (const FileDecl* decl : declared()) {
    for (const char* companion : kCompanions) {
      const std::string own = std::string(decl->file_name) + companion;
      struct stat own_st;
      bool hit = (in_data_dir && name == own) ||
                 (exists && ::stat((directory() + "/" + own).c_str(), &own_st) == 0 &&
                  same_inode(target_st, own_st));
      if (hit) {
        if (which != nullptr) *which = own;
        return true;
      }
    }
  }
  return false;
}

}  // namespace store
