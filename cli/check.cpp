// tarven check: every data file's own soundness (the store's checks and
// SQLite's), then the references between records. One line per problem,
// then a summary; it never writes.
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "cli/cli.h"
#include "cli/columns.h"
#include "cli/common.h"
#include "runtime/store/store.h"

namespace cli {
namespace {

class Checker {
 public:
  void problem(const DataFile& f, std::int32_t recno, const std::string& key,
               const std::string& what) {
    std::string line = f.file->decl().file_name;
    if (recno > 0) line += ": record " + std::to_string(recno);
    if (!key.empty()) line += ": " + key;
    line += ": " + what;
    std::printf("%s\n", line.c_str());
    ++problems_;
  }

  // Opens the file; false when it cannot be read at all (said as a problem).
  // Another program holding the files stops the check.
  bool open(const DataFile& f, bool& stop) {
    int code = store::open_readable(*f.file);
    if (code == 0) return true;
    if (code == store::kAccessDenied || code == store::kPathNotFound) {
      say(std::string(f.file->decl().file_name) + ": " + store::text_of(code) +
          (code == store::kAccessDenied ? denied_because(*f.file) : ""));
      stop = true;
      return false;
    }
    problem(f, 0, "", store::text_of(code));
    // The records are still there to check without the key.
    return code == store::kRebuild;
  }

  void verify(const DataFile& f) {
    for (const store::Problem& p : store::verify(*f.file)) problem(f, p.recno, p.key, p.what);
  }

  // Every record of the child (in record-number order, so that none is
  // missed) against each of its references.
  void references(const DataFile& child, const bool usable[5]) {
    Progress progress(child.name, child.file);
    std::int64_t done = 0;
    store::set(*child.file);
    while (store::next(*child.file) == 0) {
      progress.tick(++done);
      for (std::size_t i = 0; i < std::size(kReferences); ++i) {
        const Reference& r = kReferences[i];
        if (r.child != &child || !usable[r.parent - kDataFiles]) continue;
        if (!reference_applies(r) || present(r, i)) continue;
        problem(child, store::pointer(*child.file), key_text(child),
                parent_text(r) + " not on file");
      }
    }
  }

  long problems() const { return problems_; }

 private:
  // Looks the parent up, remembering the answers: children of one parent are
  // many, parents few.
  bool present(const Reference& r, std::size_t i) {
    std::string key = parent_key_bytes(r);
    auto& known = known_[i];
    if (auto it = known.find(key); it != known.end()) return it->second;
    bool found = parent_on_file(r);
    if (known.size() > 100000) known.clear();
    known.emplace(std::move(key), found);
    return found;
  }

  long problems_ = 0;
  std::unordered_map<std::string, bool> known_[std::size(kReferences)];
};

}  // namespace

int run_check(int argc, char** argv) {
  CLI::App app{"Checks every data file and the references between records; writes nothing."};
  prepare(app, "check");
  if (int rc = parse(app, argc, argv); rc >= 0) return rc;
  // A damaged record met on the way is a finding, not a failure to run.
  begin_verb("check", kProblems);
  Checker c;
  bool usable[5] = {};
  bool stop = false;
  for (int i = 0; i < 5 && !stop; ++i) {
    long before = c.problems();
    if (!c.open(kDataFiles[i], stop)) continue;
    c.verify(kDataFiles[i]);
    usable[i] = c.problems() == before;
  }
  if (stop) return kCannotRun;
  for (int i = 0; i < 5; ++i)
    if (usable[i]) c.references(kDataFiles[i], usable);
  if (c.problems() == 0) {
    std::printf("5 files checked: no problems\n");
    return kDone;
  }
  std::printf("5 files checked: %ld %s\n", c.problems(),
              c.problems() == 1 ? "problem" : "problems");
  return kProblems;
}

}  // namespace cli
