// tarven check: every data file's own soundness (the store's checks and
// SQLite's), then the references between records. One line per problem,
// then a summary; it never writes.
//
// Each file is read once: the store's check hands every record over, and
// its references are checked then. The files are therefore checked parents
// first (a child's references count only against sound parents), while the
// lines keep their order: every file's own problems in file order, then the
// references' in file order, those of a child that is not sound left out.
#include "cli/check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cli/cli.h"
#include "cli/columns.h"
#include "cli/common.h"
#include "runtime/store/store.h"

namespace cli {
namespace {

// Lines kept back until they may be printed: in memory, and past a
// megabyte in a temporary file, so that files full of orphans stay within
// the program's memory.
class Lines {
 public:
  Lines() = default;
  Lines(const Lines&) = delete;
  Lines& operator=(const Lines&) = delete;
  ~Lines() {
    if (spill_ != nullptr) std::fclose(spill_);
  }

  void add(const std::string& line) {
    text_ += line;
    text_ += '\n';
    ++count_;
    if (text_.size() < kHeld || (spill_ == nullptr && (spill_ = std::tmpfile()) == nullptr)) return;
    std::fwrite(text_.data(), 1, text_.size(), spill_);
    text_.clear();
  }
  long count() const { return count_; }
  void print(std::FILE* out) {
    if (spill_ != nullptr) {
      std::rewind(spill_);
      char buf[1 << 16];
      for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, spill_)) > 0;)
        std::fwrite(buf, 1, n, out);
    }
    std::fwrite(text_.data(), 1, text_.size(), out);
  }

 private:
  static constexpr std::size_t kHeld = 1 << 20;
  std::string text_;
  std::FILE* spill_ = nullptr;
  long count_ = 0;
};

std::size_t index_of(const DataFile* f) { return static_cast<std::size_t>(f - kDataFiles); }

class Checker {
 public:
  // Opens the file; false when it cannot be read at all (said as a problem).
  // Another program holding the files stops the check.
  bool open(std::size_t i, bool& stop) {
    const DataFile& f = kDataFiles[i];
    int code = store::open_readable(*f.file);
    if (code == 0) return true;
    if (code == store::kAccessDenied || code == store::kPathNotFound) {
      say(refusal(*f.file, code));
      stop = true;
      return false;
    }
    const std::string why = store::reason(f.file->decl());
    own_[i].add(
        line(f, 0, "",
             store::text_of(code) + (why.empty() ? "" : " (" + why + ")") + open_detail_said()));
    // The records are still there to check without the key.
    return code == store::kRebuild;
  }

  // The store's check of the file, and with `references` each record's
  // references to the parents found sound (in record-number order, so that
  // none is missed). True when the file itself is sound.
  bool verify(std::size_t i, bool references) {
    const DataFile& child = kDataFiles[i];
    Progress progress(child.name, child.file);
    std::int64_t done = 0;
    const std::size_t size = child.file->decl().record_size;
    // On a server the records wait in chunks, so that the parents each
    // chunk names are looked up together (one statement a reference).
    const bool chunked = references && store::bulk(*child.file);
    std::vector<std::int32_t> numbers;
    std::string images;
    auto refer = [&](std::int32_t recno) {
      for (std::size_t r = 0; r < std::size(kReferences); ++r) {
        const Reference& ref = kReferences[r];
        if (ref.child != &child || !sound_[index_of(ref.parent)]) continue;
        if (!reference_applies(ref) || present(ref, r)) continue;
        references_[i].add(line(child, recno, key_text(child), parent_text(ref) + " not on file"));
      }
    };
    auto flush = [&] {
      look_up(child, numbers.size(), images);
      for (std::size_t j = 0; j < numbers.size(); ++j) {
        std::memcpy(child.record, images.data() + j * size, size);
        refer(numbers[j]);
      }
      numbers.clear();
      images.clear();
    };
    const std::vector<store::Problem> found =
        store::verify(*child.file, [&](std::int32_t recno, const unsigned char* data) {
          progress.tick(++done);
          if (!references) return;
          if (!chunked) {
            std::memcpy(child.record, data, size);
            return refer(recno);
          }
          numbers.push_back(recno);
          images.append(reinterpret_cast<const char*>(data), size);
          if (numbers.size() == kChunk) flush();
        });
    if (chunked) flush();
    for (const store::Problem& p : found) own_[i].add(line(child, p.recno, p.key, p.what));
    return sound_[i] = own_[i].count() == 0;
  }

  // Prints the lines of the files checked; the number of problems.
  long print(std::FILE* out) {
    long problems = 0;
    for (Lines& l : own_) {
      l.print(out);
      problems += l.count();
    }
    for (std::size_t i = 0; i < 5; ++i) {
      if (!sound_[i]) continue;
      references_[i].print(out);
      problems += references_[i].count();
    }
    return problems;
  }

 private:
  static std::string line(const DataFile& f, std::int32_t recno, const std::string& key,
                          const std::string& what) {
    std::string out = named(*f.file);
    if (recno > 0) out += ": record " + std::to_string(recno);
    if (!key.empty()) out += ": " + key;
    return out += ": " + what;
  }

  static constexpr std::size_t kChunk = 4096;

  // The parents n children (their records in `images`) name that are not
  // known yet, looked up at once for each reference into the answers
  // present() remembers. A failed lookup leaves them to present().
  void look_up(const DataFile& child, std::size_t n, const std::string& images) {
    const std::size_t size = child.file->decl().record_size;
    for (std::size_t r = 0; r < std::size(kReferences); ++r) {
      const Reference& ref = kReferences[r];
      if (ref.child != &child || !sound_[index_of(ref.parent)]) continue;
      std::vector<std::string> keys;
      std::unordered_set<std::string> asked;
      std::string parents;
      for (std::size_t j = 0; j < n; ++j) {
        std::memcpy(child.record, images.data() + j * size, size);
        if (!reference_applies(ref)) continue;
        std::string key = parent_key_bytes(ref);
        if (known_[r].count(key) || !asked.insert(key).second) continue;
        prime_parent(ref);
        parents.append(static_cast<const char*>(ref.parent->record),
                       ref.parent->file->decl().record_size);
        keys.push_back(std::move(key));
      }
      std::vector<std::int32_t> found;
      if (keys.empty() ||
          store::find_all(*ref.parent->file, reinterpret_cast<const unsigned char*>(parents.data()),
                          keys.size(), false, found) != 0)
        continue;
      if (known_[r].size() + keys.size() > 100000) known_[r].clear();
      for (std::size_t k = 0; k < keys.size(); ++k) known_[r].emplace(keys[k], found[k] != 0);
    }
  }

  // Looks the parent up, remembering the answers: children of one parent are
  // many, parents few.
  bool present(const Reference& r, std::size_t i) {
    std::string key = parent_key_bytes(r);
    auto& known = known_[i];
    if (auto it = known.find(key); it != known.end()) return it->second;
    const bool found = read_parent(r) == 0;
    if (known.size() > 100000) known.clear();
    known.emplace(std::move(key), found);
    return found;
  }

  Lines own_[5];
  Lines references_[5];
  bool sound_[5] = {};
  std::unordered_map<std::string, bool> known_[std::size(kReferences)];
};

// The files in an order that puts every parent before its children.
std::vector<std::size_t> parents_first() {
  std::vector<std::size_t> order;
  bool placed[5] = {};
  while (order.size() < 5)
    for (std::size_t i = 0; i < 5; ++i) {
      bool ready = !placed[i];
      for (const Reference& r : kReferences)
        if (index_of(r.child) == i && !placed[index_of(r.parent)]) ready = false;
      if (!ready) continue;
      placed[i] = true;
      order.push_back(i);
    }
  return order;
}

}  // namespace

long check_files(std::FILE* out) {
  Checker c;
  bool opened[5] = {};
  bool stop = false;
  std::size_t stopped = 5;
  // One moment of all five, also beside the screens; a file that cannot be
  // opened so is then found and reported file by file.
  std::vector<store::File*> all;
  for (const DataFile& f : kDataFiles) all.push_back(f.file);
  remove_copies_on_stop();
  if (store::open_consistent(all) == 0) std::fill(std::begin(opened), std::end(opened), true);
  for (std::size_t i = 0; i < 5 && !stop && !opened[4]; ++i) {
    opened[i] = c.open(i, stop);
    if (stop) stopped = i;
  }
  long problems = -1;
  if (stop) {
    // What the files before the one held elsewhere showed, without references.
    for (std::size_t i = 0; i < stopped; ++i)
      if (opened[i]) c.verify(i, false);
    c.print(out);
  } else {
    for (std::size_t i : parents_first())
      if (opened[i]) c.verify(i, true);
    problems = c.print(out);
  }
  for (const DataFile& f : kDataFiles) store::close(*f.file);
  return problems;
}

int run_check(int argc, char** argv) {
  CLI::App app{"Checks every data file and the references between records; writes nothing."};
  prepare(app, "check");
  if (int rc = parse(app, argc, argv); rc >= 0) return rc;
  const long problems = check_files(stdout);
  if (problems < 0) return kCannotRun;
  if (problems == 0) {
    std::printf("5 files checked: no problems\n");
    return kDone;
  }
  std::printf("5 files checked: %ld %s\n", problems, problems == 1 ? "problem" : "problems");
  return kProblems;
}

}  // namespace cli
