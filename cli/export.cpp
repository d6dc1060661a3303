// tarven export: a data file's records in key order as CSV or JSON Lines.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cli/cli.h"
#include "cli/common.h"
#include "cli/formats.h"
#include "cli/rows.h"
#include "runtime/fatal.h"
#include "runtime/store/store.h"

namespace cli {
namespace {

// Writes every keyed record of f to out; false on a write error.
bool write_file(const DataFile& f, std::FILE* out, Format format) {
  static char buffer[1 << 20];
  std::setvbuf(out, buffer, _IOFBF, sizeof buffer);
  // Rows are formatted from a copy while the next ones are read.
  DataFile row = f;
  RowWriter w(out, format, row);
  w.header();
  Progress progress(f.name, f.file);
  store::Key key{f.file};
  // Key order reaches the rows all over the file: with the whole upper part
  // of the record tree in the page cache, each row costs one read.
  store::cache(key, 1.0);
  store::set(key);
  // A server sorts the whole file itself in one go.
  std::unique_ptr<store::Part> sorted = store::in_key_order(*f.file);
  const std::size_t size = f.file->decl().record_size, memo = f.file->decl().memo_size;
  RowStream rows(f, [&f, &sorted, size, memo] {
    if (!sorted) return store::next(*f.file) == 0;
    std::int32_t recno;
    const unsigned char *record, *text;
    int rc = sorted->next(recno, record, text);
    if (rc == 0) {
      std::memcpy(f.record, record, size);
      if (memo) std::memcpy(f.memo_text, text, memo);
    } else if (rc != store::kNotAvailable) {
      // A failed read ends the program as the cursor's would (the output is
      // removed): the cursor tries once more to name the cause.
      sorted.reset();
      store::set(store::Key{f.file});
      store::next(*f.file);
      rt::fatal("NEXT", rc, store::text_of(rc));
    }
    return rc == 0;
  });
  std::int64_t n = 0;
  while (rows.next(row)) {
    w.row();
    progress.tick(++n);
  }
  return w.finish();
}

// Writes to an open stream and closes it; the verb's status.
int finish_to(const DataFile& f, std::FILE* out, const std::string& path, Format format) {
  bool ok = write_file(f, out, format);
  int err = errno;
  if (ok && std::fflush(out) != 0) ok = false, err = errno;
  if (std::fclose(out) != 0 && ok) ok = false, err = errno;
  if (ok) return kDone;
  say(path + ": " + (err == ENOSPC ? "DISK FULL" : std::strerror(err)));
  return kCannotRun;
}

// A regular file (or a new one) is written beside its place and renamed
// over it once complete, so a failure leaves whatever was there before and
// no partial file. Anything else (a device such as /dev/null, a pipe, a
// symbolic link) is written in place: renaming over it would replace it.
int export_to(const DataFile& f, const std::string& path, Format format) {
  if (path.empty() || path == "-") {
    if (write_file(f, stdout, format)) return kDone;
    say("standard output: write error");
    return kCannotRun;
  }
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out) return finish_to(f, out, path, format);
    say(path + ": " + std::strerror(errno));
    return kCannotRun;
  }
  const std::size_t slash = path.find_last_of('/');
  std::string tmp = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) +
                    ".tarven-export.XXXXXX";
  int fd = make_removable(tmp);
  std::FILE* out = fd < 0 ? nullptr : ::fdopen(fd, "wb");
  if (!out) {
    int err = errno;
    if (fd >= 0) {
      ::close(fd);
      ::unlink(tmp.c_str());
      remove_on_fatal("");
    }
    say(path + ": " + std::strerror(err));
    return kCannotRun;
  }
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  int rc = finish_to(f, out, path, format);
  if (rc == kDone && std::rename(tmp.c_str(), path.c_str()) != 0) {
    say(path + ": " + std::strerror(errno));
    rc = kCannotRun;
  }
  remove_on_fatal("");
  if (rc != kDone) ::unlink(tmp.c_str());
  return rc;
}

std::string output_name(const std::string& dir, const DataFile& f, Format format) {
  std::string name = f.name;
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return dir + "/" + name + suffix_of(format);
}

}  // namespace

int run_export(int argc, char** argv) {
  CLI::App app{"Writes a data file's records in key order, UTF-8, dates as ISO 8601."};
  prepare(app, "export");
  std::string file, out, format_name = "csv";
  bool all = false;
  app.add_option("FILE", file, "agency, branch, staff, contact or location");
  app.add_option("-o,--output", out,
                 "output file (default: standard output); with --all a directory");
  app.add_option("--format", format_name, "csv (default) or jsonl")
      ->check(CLI::IsMember({"csv", "jsonl"}));
  app.add_flag("--all", all, "every file, as DIR/agency.csv and the others");
  if (int rc = parse(app, argc, argv); rc >= 0) return rc;
  Format format;
  format_of(format_name, format);

  if (all) {
    if (!file.empty() || out.empty()) {
      say("--all takes no FILE and needs -o DIR");
      return kCannotRun;
    }
    for (const DataFile& f : kDataFiles)
      if (refuse_data_file(output_name(out, f, format))) return kCannotRun;
    if (::mkdir(out.c_str(), 0777) != 0 && errno != EEXIST) {
      say(out + ": " + std::strerror(errno));
      return kCannotRun;
    }
    if (int rc = open_for_reading(
            {&kDataFiles[0], &kDataFiles[1], &kDataFiles[2], &kDataFiles[3], &kDataFiles[4]});
        rc != 0)
      return rc;
    for (const DataFile& f : kDataFiles)
      if (int rc = export_to(f, output_name(out, f, format), format); rc != kDone) return rc;
    return kDone;
  }
  const DataFile* f = find_file(file);
  if (!f) {
    say(file.empty() ? "FILE is required (or --all)" : "no data file named " + file);
    return kCannotRun;
  }
  if (refuse_data_file(out)) return kCannotRun;
  if (int rc = open_for_reading({f}); rc != 0) return rc;
  return export_to(*f, out, format);
}

}  // namespace cli
