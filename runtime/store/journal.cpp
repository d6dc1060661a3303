// A batch's undo on disk while its files commit one by one (internal.h:
// journal). A part holds one file's Undo: "UNDO 1\n", the number above
// which the batch added, the states of the numbers it touched below that,
// and a checksum of all of it; it is written under ".tmp", synced and then
// renamed, so that a part under its own name is always whole.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "runtime/files.h"
#include "runtime/store/internal.h"

namespace store::journal {
namespace {

constexpr char kMagic[] = "UNDO 1\n";
constexpr std::string_view kPart = ".undo";
constexpr std::string_view kPartTmp = ".undo.tmp";
constexpr std::string_view kMarkerPrefix = "batch.";
constexpr std::string_view kMarkerSuffix = ".open";

std::string in_dir(const std::string& name) { return directory() + "/" + name; }
std::string part_name(const char* file, const std::string& group, std::string_view tail = kPart) {
  return std::string(file) + "." + group + std::string(tail);
}
std::string marker_name(const std::string& group) {
  return std::string(kMarkerPrefix) + group + std::string(kMarkerSuffix);
}

// A group is "<pid>-<nanoseconds>": unique, and naming the process that
// wrote it, so that what a dead one left half-made can be told apart.
std::string new_group() {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  char buf[64];
  std::snprintf(buf, sizeof buf, "%ld-%llx", static_cast<long>(::getpid()),
                static_cast<unsigned long long>(ns));
  return buf;
}

std::uint64_t checksum(const std::string& bytes) {
  std::uint64_t h = 1469598103934665603ULL;  // FNV-1a
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ULL;
  return h;
}

void put_int(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}
void put_bytes(std::string& out, const std::string& b) {
  put_int(out, b.size());
  out += b;
}

std::string encode(const Undo& u) {
  std::string out = kMagic;
  put_int(out, static_cast<std::uint64_t>(u.above));
  put_int(out, u.records.size());
  for (const RecnoState& s : u.records) {
    put_int(out, static_cast<std::uint64_t>(s.recno));
    out += static_cast<char>((s.row ? 1 : 0) | (s.key_null ? 2 : 0) | (s.free ? 4 : 0));
    put_bytes(out, s.key);
    put_bytes(out, s.data);
    put_bytes(out, s.memo);
  }
  put_int(out, checksum(out));
  return out;
}

struct Reader {
  const std::string& in;
  std::size_t at = 0;
  bool ok = true;
  std::uint64_t get_int() {
    if (in.size() - at < 8) return ok = false, 0;
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
      v |= std::uint64_t{static_cast<unsigned char>(in[at + i])} << (8 * i);
    at += 8;
    return v;
  }
  std::string get_bytes() {
    std::uint64_t n = get_int();
    if (!ok || in.size() - at < n) return ok = false, std::string();
    std::string b = in.substr(at, n);
    at += n;
    return b;
  }
};

bool decode(const std::string& in, Undo& u) {
  const std::size_t magic = sizeof kMagic - 1;
  if (in.size() < magic + 24 || in.compare(0, magic, kMagic) != 0) return false;
  Reader r{in, in.size() - 8};
  if (r.get_int() != checksum(in.substr(0, in.size() - 8))) return false;
  Reader body{in, magic};
  u.above = static_cast<std::int64_t>(body.get_int());
  const std::uint64_t n = body.get_int();
  for (std::uint64_t i = 0; body.ok && i < n; ++i) {
    RecnoState s;
    s.recno = static_cast<std::int64_t>(body.get_int());
    if (body.at >= in.size()) return false;
    const auto flags = static_cast<unsigned char>(in[body.at++]);
    s.row = flags & 1;
    s.key_null = flags & 2;
    s.free = flags & 4;
    s.key = body.get_bytes();
    s.data = body.get_bytes();
    s.memo = body.get_bytes();
    u.records.push_back(std::move(s));
  }
  return body.ok && body.at == in.size() - 8;
}

bool read_all(const std::string& path, std::string& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[1 << 16];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return n == 0;
}

// Writes bytes to a new file at path, synced: 0 or a write code.
int write_synced(const std::string& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return errno == ENOSPC ? kDiskFull : kWriteFailed;
  std::size_t done = 0;
  int err = 0;
  while (done < bytes.size() && err == 0) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno != EINTR) err = errno;
    if (n > 0) done += static_cast<std::size_t>(n);
  }
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0) return 0;
  ::unlink(path.c_str());
  return err == ENOSPC ? kDiskFull : kWriteFailed;
}

// The names in the data directory.
std::vector<std::string> names() {
  std::vector<std::string> out;
  DIR* d = ::opendir(directory().c_str());
  if (d == nullptr) return out;
  while (const dirent* e = ::readdir(d)) out.emplace_back(e->d_name);
  ::closedir(d);
  return out;
}

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Whether any of the names is a part of the group.
bool has_parts(const std::vector<std::string>& all, const std::string& group) {
  const std::string tail = "." + group + std::string(kPart);
  for (const std::string& n : all)
    if (n.size() > tail.size() && n.ends_with(tail)) return true;
  return false;
}

// Removes the group's marker once no part of the group is left.
void drop_marker_if_last(const std::string& group) {
  if (has_parts(names(), group)) return;
  ::unlink(in_dir(marker_name(group)).c_str());
  rt::sync_directory(directory());
}

// The group a name of the form head + group + tail names, or "" when it is
// not of that form.
std::string group_in(const std::string& name, std::string_view head, std::string_view tail) {
  if (name.size() <= head.size() + tail.size() || !name.starts_with(head) || !name.ends_with(tail))
    return "";
  std::string group = name.substr(head.size(), name.size() - head.size() - tail.size());
  return group.find('.') == std::string::npos ? group : "";
}

}  // namespace

int write(const std::vector<File*>& files, std::string& group) {
  group.clear();
  std::size_t touched = 0;
  for (File* f : files) touched += f->impl().batch_wrote ? 1 : 0;
  if (touched < 2) return 0;  // one file's commit is all-or-nothing by itself
  const std::string made = new_group();
  std::vector<std::string> parts;
  auto undo_all = [&](int code) {
    for (const std::string& p : parts) ::unlink(p.c_str());
    for (File* f : files) f->impl().undo_part.clear();
    return code;
  };
  for (File* f : files) {
    File::Impl& d = f->impl();
    if (!d.batch_wrote) continue;
    const std::string path = in_dir(part_name(d.decl.file_name, made));
    const std::string tmp = in_dir(part_name(d.decl.file_name, made, kPartTmp));
    if (int code = write_synced(tmp, encode(d.batch_undo))) return undo_all(code);
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
      ::unlink(tmp.c_str());
      return undo_all(kWriteFailed);
    }
    parts.push_back(path);
    d.undo_part = path;
  }
  if (int code = write_synced(in_dir(marker_name(made)), "")) return undo_all(code);
  rt::sync_directory(directory());
  group = made;
  return 0;
}

void committed(const std::string& group, const std::vector<File*>& files) {
  ::unlink(in_dir(marker_name(group)).c_str());
  rt::sync_directory(directory());  // the commit point is durable before any part goes
  for (File* f : files) {
    File::Impl& d = f->impl();
    if (d.undo_part.empty()) continue;
    ::unlink(d.undo_part.c_str());
    d.undo_part.clear();
  }
}

void drop(File::Impl& d) {
  if (d.undo_part.empty()) return;
  const std::string group =
      group_in(d.undo_part, in_dir(std::string(d.decl.file_name) + "."), kPart);
  ::unlink(d.undo_part.c_str());
  d.undo_part.clear();
  drop_marker_if_last(group);
}

bool waiting(const FileDecl& decl) {
  const std::string head = std::string(decl.file_name) + ".";
  for (const std::string& n : names()) {
    const std::string group = group_in(n, head, kPart);
    if (!group.empty() && exists(in_dir(marker_name(group)))) return true;
  }
  return false;
}

backend::Batches batches() {
  const std::vector<std::string> all = names();
  backend::Batches out = backend::Batches::kNone;
  for (const std::string& n : all) {
    const std::string group = group_in(n, kMarkerPrefix, kMarkerSuffix);
    if (group.empty()) continue;
    if (!rt::process_gone(group)) return backend::Batches::kCommitting;
    if (has_parts(all, group)) out = backend::Batches::kInterrupted;
  }
  return out;
}

int recover(const FileDecl& decl, backend::Table* t) {
  const std::string head = std::string(decl.file_name) + ".";
  const std::vector<std::string> all = names();
  for (const std::string& n : all) {
    const std::string path = in_dir(n);
    // Half-written by a batch that never reached its first commit.
    if (std::string group = group_in(n, head, kPartTmp); !group.empty()) {
      if (rt::process_gone(group)) ::unlink(path.c_str());
      continue;
    }
    const std::string group = group_in(n, head, kPart);
    if (group.empty()) continue;
    if (t != nullptr && exists(in_dir(marker_name(group)))) {
      std::string bytes;
      Undo u;
      if (!read_all(path, bytes)) {
        open_detail_slot() = path + ": " + std::strerror(errno);
        return kReadFailed;
      }
      if (!decode(bytes, u)) {
        open_detail_slot() = path + ": damaged, or not an undo part of this program";
        return kInvalidKey;
      }
      if (int code = restore_undo(*t, u)) return code;
    }
    ::unlink(path.c_str());
    rt::sync_directory(directory());
    drop_marker_if_last(group);
  }
  // A marker whose parts are all gone is left over once its writer is.
  for (const std::string& n : all) {
    const std::string group = group_in(n, kMarkerPrefix, kMarkerSuffix);
    if (!group.empty() && rt::process_gone(group)) drop_marker_if_last(group);
  }
  return 0;
}

}  // namespace store::journal
