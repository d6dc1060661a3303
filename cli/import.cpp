// tarven import: records from CSV or JSON Lines, each checked as the forms
// check an entry, written all or nothing in one transaction over every file
// the import touches.
//
// Each row is checked and, while no row has failed and this is no dry run,
// written at once inside the transaction; a fault anywhere rolls the whole
// of it back. On a server (store::bulk) the rows are checked a chunk at a
// time, with the same checks in the same order, each lookup of the chunk
// made in one statement (parents locked FOR KEY SHARE until the commit)
// and its adds written in one: the faults are then given once the chunk's
// lookups are in, in line order, as the files give them. Keys taken by the input are kept (KeySet,
// a scratch file: the memory used stays the same whatever the size) so that a second row with the
// same key, and a parent that comes from the same import, are known without reading the files back.
#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "cli/cli.h"
#include "cli/columns.h"
#include "cli/common.h"
#include "cli/keyset.h"
#include "cli/readers.h"
#include "runtime/store/store.h"

namespace cli {
namespace {

int index_of(const DataFile* f) { return static_cast<int>(f - kDataFiles); }

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::size_t key_size(const DataFile& f) {
  std::size_t n = 0;
  for (int k : f.file->decl().key_fields) n += f.columns[k].field.size;
  return n;
}

// One input of the import.
struct Source {
  const DataFile* file;
  std::string path;  // "-": standard input
  Format format;
};

class Import {
 public:
  Import(bool dry_run, bool replace) : dry_run_(dry_run), replace_(replace) {}

  // Opens the files and starts the transaction; a status on failure.
  int start(const std::vector<Source>& sources) {
    std::vector<const DataFile*> files;
    for (const Source& s : sources) {
      taken_[index_of(s.file)] = std::make_unique<KeySet>(key_size(*s.file));
      files.push_back(s.file);
      for (const Reference& r : kReferences)
        if (r.child == s.file) files.push_back(r.parent);
    }
    if (dry_run_) {
      // Writes nothing, not even a missing file: one is taken as empty.
      for (const DataFile* f : files) {
        if (store::open_readable(*f->file) == store::kFileNotFound)
          absent_[index_of(f)] = true;
        else if (int rc = open_for_reading({f}); rc != 0)
          return rc;
      }
      return 0;
    }
    if (int rc = open_for_writing(files); rc != 0) return rc;
    std::vector<store::File*> written;
    written.reserve(sources.size());
    for (const Source& s : sources) written.push_back(s.file->file);
    // A role that may only read is told so before any input is read.
    for (store::File* f : written)
      if (int code = store::writable(*f)) {
        say(refusal(*f, code));
        return kCannotRun;
      }
    if (store::begin(written) != 0) {
      say(std::string("cannot start the import: ") + store::error());
      return kCannotRun;
    }
    in_batch_ = true;
    return 0;
  }

  // Reads and checks (and writes) one source; false when it could not be read.
  bool read(const Source& s, bool empty_ok) {
    std::FILE* in = open_input(s.path);
    if (!in) {
      say(s.path + ": " + std::strerror(errno) + "; nothing written");
      stopped_ = failed_ = true;
      return false;
    }
    chunked_ = !absent_[index_of(s.file)] && store::bulk(*s.file->file);
    Progress progress("import");
    std::int64_t rows = 0;
    ReadResult r = read_rows(
        in, s.format, *s.file, empty_ok,
        [&](int line, const std::vector<const std::string*>& values) { row(s, line, values); },
        [&](int line, const std::string& field, const std::string& why) {
          fault(s, line, field, why);
        },
        [&](double share) { progress.tick(++rows, share); });
    if (in != stdin) std::fclose(in);
    if (chunked_) {
      flush(s);
      write_adds(*s.file);
    }
    chunked_ = false;
    if (!r.ok) failed_ = true;
    if (stop_requested()) stopped_ = failed_ = true;
    return !stopped_;
  }

  // Commits or rolls back; the verb's status.
  int finish() {
    if (stop_requested()) {
      // Put back what the batch began (its journal and undo parts go with
      // it), then end as the signal would have.
      rollback();
      store::close_all();
      say("interrupted: nothing written");
      end_as_stopped();
    }
    if (stopped_) {
      rollback();
      return kCannotRun;
    }
    if (failed_) {
      rollback();
      say("nothing written: " + std::to_string(faulty_) + " faulty " +
          (faulty_ == 1 ? "row" : "rows"));
      return kProblems;
    }
    if (in_batch_) {
      in_batch_ = false;
      if (store::commit() != 0) {
        say(std::string("nothing written: ") + store::error());
        return kCannotRun;
      }
    }
    std::printf("%lld added, %lld changed%s%s\n", static_cast<long long>(added_),
                static_cast<long long>(changed_),
                replace_ ? (", " + std::to_string(unchanged_) + " unchanged").c_str() : "",
                dry_run_ ? " (dry run: nothing written)" : "");
    return kDone;
  }

  ~Import() { rollback(); }

 private:
  void rollback() {
    if (in_batch_) store::rollback();
    in_batch_ = false;
  }

  void fault(const Source& s, int line, const std::string& field, const std::string& why) {
    std::string text = (s.path == "-" ? "-" : s.path) + ":" + std::to_string(line) + ": " + field +
                       ": " + why + "\n";
    ++faulty_;
    failed_ = true;
    if (chunked_) return held_.push_back({line, std::move(text)});
    std::fflush(stdout);
    std::fputs(text.c_str(), stderr);
  }

  // Whether the parent a reference names is on file or in this import; one
  // on file is read under the lock that keeps it there until the commit (it
  // stays held, so the last one found needs no second read). A failure to
  // read it stops the import.
  bool parent_present(const Reference& r, std::string& last_found) {
    std::string key = parent_key_bytes(r);
    if (key == last_found) return true;
    KeySet* taken = taken_[index_of(r.parent)].get();
    bool present = taken && taken->find(key) != 0;
    if (!present && !absent_[index_of(r.parent)]) {
      const int code = read_parent(r);
      if (code != 0 && code != store::kNotFound) {
        say(std::string(r.parent->file->decl().file_name) + ": " + store::error() +
            "; nothing written");
        stopped_ = failed_ = true;
        return true;
      }
      present = code == 0;
    }
    if (present) last_found = key;
    return present;
  }

  void row(const Source& s, int line, const std::vector<const std::string*>& values) {
    if (stopped_ || stop_requested()) return;
    const DataFile& f = *s.file;
    store::clear(*f.file);
    for (int c = 0; c < column_count(f); ++c) {
      std::string why = set_value(f, c, values[static_cast<std::size_t>(c)]);
      if (!why.empty()) return fault(s, line, column_name(f, c), why);
    }
    if (chunked_) {
      lines_.push_back(line);
      images_.append(static_cast<const char*>(f.record), f.file->decl().record_size);
      images_.append(f.memo_text ? f.memo_text : "", f.file->decl().memo_size);
      if (lines_.size() == kChunk) flush(s);
      return;
    }
    for (std::size_t i = 0; i < std::size(kReferences); ++i) {
      const Reference& r = kReferences[i];
      if (r.child != &f) continue;
      if (!reference_applies(r) || parent_present(r, last_parent_[i])) {
        if (stopped_) return;
        continue;
      }
      return fault(s, line, column_name(f, r.fields[r.field_count - 1]),
                   parent_text(r) + " not on file");
    }
    const auto& keys = f.file->decl().key_fields;
    const std::string key_field = column_name(f, keys.back());
    std::string key = key_bytes(f);
    KeySet& taken = *taken_[index_of(&f)];
    if (int earlier = taken.find(key); earlier != 0)
      return fault(s, line, key_field,
                   "key " + key_text(f) + " also on line " + std::to_string(earlier));
    // get() reads into the buffer: keep the row to put it back.
    const std::size_t size = f.file->decl().record_size, memo = f.file->decl().memo_size;
    saved_.assign(static_cast<char*>(f.record), size);
    if (memo) saved_.append(f.memo_text, memo);
    bool exists = !absent_[index_of(&f)] && store::get(*f.file, store::Key{f.file}) == 0;
    // A row that would change nothing is not written.
    const bool same = exists && std::memcmp(f.record, saved_.data(), size) == 0 &&
                      (!memo || std::memcmp(f.memo_text, saved_.data() + size, memo) == 0);
    std::memcpy(f.record, saved_.data(), size);
    if (memo) std::memcpy(f.memo_text, saved_.data() + size, memo);
    if (exists && !replace_)
      return fault(s, line, key_field,
                   "key " + key_text(f) + " already on file (--replace changes it)");
    if (!keep(taken, key, line)) return;
    if (same) {
      ++unchanged_;
      return;
    }
    exists ? ++changed_ : ++added_;
    if (!in_batch_ || failed_) return;
    if ((exists ? store::put(*f.file) : store::add(*f.file)) != 0) {
      say(named(*f.file) + ": " + store::error() + "; nothing written");
      stopped_ = failed_ = true;
    }
  }

  // --- a chunk at a time (on a server) ---------------------------------
  static constexpr std::size_t kChunk = 4096;
  struct Held {
    int line;
    std::string text;
  };

  // Row j of the chunk into the file's buffer (and memo).
  void load(const DataFile& f, std::size_t j) {
    const std::size_t record = f.file->decl().record_size, memo = f.file->decl().memo_size;
    const char* p = images_.data() + j * (record + memo);
    std::memcpy(f.record, p, record);
    if (memo) std::memcpy(f.memo_text, p + record, memo);
  }

  // The parents the chunk's rows name that this import has not taken, each
  // distinct key looked up once: into `index` (key to position) and
  // `found` (the record holding it, 0 none). False once said.
  bool parents(const DataFile& f, const Reference& r, std::map<std::string, std::size_t>& index,
               std::vector<std::int32_t>& found) {
    if (absent_[index_of(r.parent)]) return true;
    KeySet* taken = taken_[index_of(r.parent)].get();
    std::string images;
    for (std::size_t j = 0; j < lines_.size(); ++j) {
      load(f, j);
      if (!reference_applies(r)) continue;
      std::string key = parent_key_bytes(r);
      if ((taken && taken->find(key) != 0) || index.count(key)) continue;
      prime_parent(r);
      index.emplace(std::move(key), index.size());
      images.append(static_cast<const char*>(r.parent->record), r.parent->file->decl().record_size);
    }
    return lookup(*r.parent, images, index.size(), in_batch_, found);
  }

  bool lookup(const DataFile& f, const std::string& images, std::size_t n, bool lock,
              std::vector<std::int32_t>& found) {
    if (store::find_all(*f.file, reinterpret_cast<const unsigned char*>(images.data()), n, lock,
                        found) == 0)
      return true;
    say(std::string(f.file->decl().file_name) + ": " + store::error() + "; nothing written");
    stopped_ = failed_ = true;
    return false;
  }

  // Checks the chunk's rows as row() does, then writes them.
  void flush(const Source& s) {
    const DataFile& f = *s.file;
    const std::size_t record = f.file->decl().record_size, size = record + f.file->decl().memo_size;
    const std::size_t n = lines_.size();
    std::map<std::string, std::size_t> index[std::size(kReferences)];
    std::vector<std::int32_t> found[std::size(kReferences)];
    std::vector<std::int32_t> on_file(n, 0);
    bool ok = !stopped_;
    for (std::size_t i = 0; ok && i < std::size(kReferences); ++i)
      if (kReferences[i].child == &f) ok = parents(f, kReferences[i], index[i], found[i]);
    if (ok && n > 0) {
      std::string own;
      for (std::size_t j = 0; j < n; ++j) own.append(images_, j * size, record);
      ok = lookup(f, own, n, false, on_file);
    }
    // The chunk before goes in now: the server takes it while this one is
    // checked and the next read.
    write_adds(f);
    for (std::size_t j = 0; ok && !stopped_ && j < n; ++j) {
      load(f, j);
      const int line = lines_[j];
      bool orphan = false;
      for (std::size_t i = 0; !orphan && i < std::size(kReferences); ++i) {
        const Reference& r = kReferences[i];
        if (r.child != &f || !reference_applies(r)) continue;
        std::string key = parent_key_bytes(r);
        KeySet* taken = taken_[index_of(r.parent)].get();
        auto at = index[i].find(key);
        if ((taken && taken->find(key) != 0) || (at != index[i].end() && found[i][at->second]))
          continue;
        orphan = true;
        fault(s, line, column_name(f, r.fields[r.field_count - 1]),
              parent_text(r) + " not on file");
      }
      if (orphan) continue;
      const auto& keys = f.file->decl().key_fields;
      const std::string key_field = column_name(f, keys.back());
      std::string key = key_bytes(f);
      KeySet& taken = *taken_[index_of(&f)];
      if (int earlier = taken.find(key); earlier != 0) {
        fault(s, line, key_field,
              "key " + key_text(f) + " also on line " + std::to_string(earlier));
        continue;
      }
      const bool exists = on_file[j] != 0;
      if (exists && !replace_) {
        fault(s, line, key_field, "key " + key_text(f) + " already on file (--replace changes it)");
        continue;
      }
      if (!keep(taken, key, line)) break;
      if (exists) {
        // A change: the record read, then the row put over it, unless it
        // would change nothing.
        if (store::get(*f.file, on_file[j]) != 0) {
          say(std::string(f.file->decl().file_name) + ": " + store::error() + "; nothing written");
          stopped_ = failed_ = true;
          break;
        }
        if (holds_image(f, j)) {
          ++unchanged_;
          continue;
        }
      }
      exists ? ++changed_ : ++added_;
      if (!in_batch_ || failed_) continue;
      if (!exists) {
        adds_.append(images_, j * size, size);
        ++added_rows_;
        continue;
      }
      load(f, j);
      if (store::put(*f.file) != 0) {
        say(std::string(f.file->decl().file_name) + ": " + store::error() + "; nothing written");
        stopped_ = failed_ = true;
      }
    }
    std::stable_sort(held_.begin(), held_.end(),
                     [](const Held& a, const Held& b) { return a.line < b.line; });
    std::fflush(stdout);
    for (const Held& h : held_) std::fputs(h.text.c_str(), stderr);
    held_.clear();
    lines_.clear();
    images_.clear();
  }

  // Whether the record in f's buffer (and memo) is row j of the chunk.
  bool holds_image(const DataFile& f, std::size_t j) const {
    const std::size_t record = f.file->decl().record_size, memo = f.file->decl().memo_size;
    const char* image = images_.data() + j * (record + memo);
    return std::memcmp(f.record, image, record) == 0 &&
           (!memo || std::memcmp(f.memo_text, image + record, memo) == 0);
  }

  // Adds the rows the last chunk checked, while all is well.
  void write_adds(const DataFile& f) {
    if (!stopped_ && in_batch_ && !failed_ && added_rows_ > 0 &&
        store::add_all(*f.file, reinterpret_cast<const unsigned char*>(adds_.data()),
                       added_rows_) != 0) {
      say(std::string(f.file->decl().file_name) + ": " + store::error() + "; nothing written");
      stopped_ = failed_ = true;
    }
    adds_.clear();
    added_rows_ = 0;
  }

  // Takes the row's key into the import's keys; false once said.
  bool keep(KeySet& taken, const std::string& key, int line) {
    if (taken.insert(key, line)) return true;
    say("cannot keep the keys of the input: " +
        (taken.error().find("full") != std::string::npos ? "DISK FULL" : taken.error()) +
        "; nothing written");
    stopped_ = failed_ = true;
    return false;
  }

  bool chunked_ = false;
  std::vector<int> lines_;
  std::string images_;  // each row's record and memo
  std::vector<Held> held_;
  std::string adds_;  // the rows checked to add, not yet written
  std::size_t added_rows_ = 0;

  bool dry_run_, replace_;
  bool in_batch_ = false, failed_ = false, stopped_ = false;
  long faulty_ = 0;
  std::int64_t added_ = 0, changed_ = 0, unchanged_ = 0;
  std::unique_ptr<KeySet> taken_[kFileCount];
  bool absent_[kFileCount] = {};  // dry run: the file does not exist yet
  std::string last_parent_[std::size(kReferences)];
  std::string saved_;
};

// The sources of `import --all DIR`: every data file with a .csv or .jsonl
// of its name (any case), parents before children.
bool sources_in(const std::string& dir, std::vector<Source>& out) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) {
    say(dir + ": " + std::strerror(errno));
    return false;
  }
  std::optional<Source> found[kFileCount];
  bool ok = true;
  while (dirent* e = ::readdir(d)) {
    std::string name = lower(e->d_name);
    std::size_t dot = name.rfind('.');
    Format format;
    if (dot == std::string::npos || !format_of_path(name, format) || format == Format::kVcard)
      continue;
    const DataFile* f = find_file(std::string_view(name).substr(0, dot));
    if (!f) continue;
    if (found[index_of(f)]) {
      say(dir + ": two inputs for " + lower(f->name));
      ok = false;
    }
    found[index_of(f)] = Source{f, dir + "/" + e->d_name, format};
  }
  ::closedir(d);
  // Parents first: a file goes once every file it refers to has gone.
  bool done[kFileCount] = {};
  for (std::size_t pass = 0; pass < kFileCount; ++pass)
    for (std::size_t i = 0; i < kFileCount; ++i) {
      if (done[i]) continue;
      bool ready = true;
      for (const Reference& r : kReferences)
        if (r.child == &kDataFiles[i] && !done[index_of(r.parent)]) ready = false;
      if (!ready) continue;
      done[i] = true;
      if (found[i]) out.push_back(*found[i]);
    }
  if (ok && out.empty()) say(dir + ": no agency, branch, staff, contact or location .csv/.jsonl");
  return ok && !out.empty();
}

}  // namespace

int run_import(int argc, char** argv) {
  CLI::App app{
      "Checks records from CSV or JSON Lines as the forms check an entry and adds them, all or "
      "nothing."};
  prepare(app, "import");
  defer_stop_signals();
  std::string file, path, format_name, all;
  bool dry_run = false, replace = false;
  app.add_option("FILE", file, "agency, branch, staff, contact or location");
  app.add_option("PATH", path, "the input (- reads standard input)");
  app.add_option("--format", format_name, "csv or jsonl (default: from PATH's suffix)")
      ->check(CLI::IsMember({"csv", "jsonl"}));
  app.add_option("--all", all, "every agency|branch|staff|contact|location.csv|.jsonl in DIR")
      ->type_name("DIR");
  app.add_flag("--dry-run", dry_run, "check everything, write nothing");
  app.add_flag("--replace", replace, "a row whose key is on file changes that record");
  if (int rc = parse(app, argc, argv); rc >= 0) return rc;

  std::vector<Source> sources;
  if (!all.empty()) {
    if (!file.empty()) {
      say("--all takes no FILE or PATH");
      return kCannotRun;
    }
    if (!sources_in(all, sources)) return kCannotRun;
  } else {
    const DataFile* f = find_file(file);
    if (!f || path.empty()) {
      say(!f && !file.empty() ? "no data file named " + file
                              : "FILE and PATH are required (or --all DIR)");
      return kCannotRun;
    }
    Format format;
    if (!(format_name.empty() ? format_of_path(path, format) : format_named(format_name, format)) ||
        format == Format::kVcard) {
      say(path + ": give --format csv or --format jsonl");
      return kCannotRun;
    }
    sources.push_back({f, path, format});
  }
  for (const Source& s : sources)
    if (s.path != "-" && refuse_data_file(s.path)) return kCannotRun;
  Import import(dry_run, replace);
  if (int rc = import.start(sources); rc != 0) return rc;
  for (const Source& s : sources)
    if (!import.read(s, !all.empty())) break;
  return import.finish();
}

}  // namespace cli
