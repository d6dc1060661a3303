// tarven export: a data file's records in key order as CSV or JSON Lines.
#include "cli/export.h"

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
#include "cli/vcard.h"
#include "runtime/fatal.h"
#include "runtime/store/output.h"
#include "runtime/store/store.h"

namespace cli {

bool export_file(const DataFile& f, std::FILE* out, Format format, Spreadsheet sheet) {
  static char buffer[1 << 20];
  std::setvbuf(out, buffer, _IOFBF, sizeof buffer);
  if (format == Format::kVcard) return write_vcards(out);
  // Rows are formatted from a copy while the next ones are read.
  DataFile row = f;
  RowWriter w(out, format, row, sheet);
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

namespace {

// Writes to an open stream and closes it; the verb's status.
int finish_to(const DataFile& f, std::FILE* out, const std::string& path, Format format,
              Spreadsheet sheet) {
  bool ok = export_file(f, out, format, sheet);
  int err = errno;
  if (ok && std::fflush(out) != 0) ok = false, err = errno;
  if (std::fclose(out) != 0 && ok) ok = false, err = errno;
  if (ok) return kDone;
  say(path + ": " + (err == ENOSPC ? "DISK FULL" : std::strerror(err)));
  return kCannotRun;
}

// Through store::Output: a regular file, a link or a new name is written
// beside its place and renamed over it once complete, so a failure leaves
// whatever was there before and no partial file; a device such as
// /dev/null or a pipe is written in place. Neither ever reaches a data file.
int export_to(const DataFile& f, const std::string& path, Format format, Spreadsheet sheet = {}) {
  if (path.empty() || path == "-") {
    if (export_file(f, stdout, format, sheet)) return kDone;
    say("standard output: write error");
    return kCannotRun;
  }
  store::Output output;
  int err = output.open(path, make_removable, "export");
  const int copy = err == 0 ? ::dup(output.fd()) : -1;
  std::FILE* out = copy < 0 ? nullptr : ::fdopen(copy, "wb");
  if (out == nullptr) {
    if (err == 0) err = errno;
    if (copy >= 0) ::close(copy);
    output.abandon();
    remove_on_fatal("");
    if (err == EPERM && !output.refused().empty())
      say_refused(path, output.refused());
    else
      say(path + ": " + std::strerror(err));
    return kCannotRun;
  }
  int rc = finish_to(f, out, path, format, sheet);
  if (rc == kDone && (err = output.commit(false)) != 0) {
    say(path + ": " + std::strerror(err));
    rc = kCannotRun;
  }
  output.abandon();
  remove_on_fatal("");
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
  std::string file, out, format_name, delimiter = ",";
  bool all = false;
  Spreadsheet sheet;
  app.add_option("FILE", file, "agency, branch, staff, contact or location");
  app.add_option("-o,--output", out,
                 "output file (default: standard output); with --all a directory");
  app.add_option("--format", format_name,
                 "csv (default), jsonl, or vcard (staff only); else from the output's suffix "
                 "(.csv, .jsonl, .json, .vcf)")
      ->check(CLI::IsMember({"csv", "jsonl", "vcard"}));
  app.add_flag("--excel", sheet.on,
               "CSV for a spreadsheet: a byte order mark, and a cell beginning with = + - @ "
               "made text with a leading '");
  app.add_option("--delimiter", delimiter, "with --excel: , (default) or ;")
      ->check(CLI::IsMember({",", ";"}));
  app.add_flag("--all", all, "every file, as DIR/agency.csv and the others");
  if (int rc = parse(app, argc, argv); rc >= 0) return rc;
  Format format = Format::kCsv, by_suffix;
  const bool named = format_named(format_name, format);
  if (!all && format_of_path(out, by_suffix)) {
    if (named && by_suffix != format) {
      say(out + ": the suffix says " + suffix_of(by_suffix) + ", --format " + format_name);
      return kCannotRun;
    }
    format = by_suffix;
  }
  if (app.count("--delimiter") && !sheet.on) {
    say("--delimiter goes with --excel (plain CSV is always comma-separated)");
    return kCannotRun;
  }
  sheet.delimiter = delimiter[0];
  if (sheet.on && format != Format::kCsv) {
    say("--excel writes CSV, not " + format_name);
    return kCannotRun;
  }

  if (all) {
    if (!file.empty() || out.empty()) {
      say("--all takes no FILE and needs -o DIR");
      return kCannotRun;
    }
    if (format == Format::kVcard) {
      say("vcard is for the staff file alone: export staff --format vcard");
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
      if (int rc = export_to(f, output_name(out, f, format), format, sheet); rc != kDone) return rc;
    return kDone;
  }
  const DataFile* f = find_file(file);
  if (!f) {
    say(file.empty() ? "FILE is required (or --all)" : "no data file named " + file);
    return kCannotRun;
  }
  if (format == Format::kVcard && f->file != &STAFF) {
    say("vcard is for the staff file alone");
    return kCannotRun;
  }
  if (refuse_data_file(out)) return kCannotRun;
  if (format == Format::kVcard) {
    // A card takes the agency's name and the branch's details.
    if (int rc = open_for_reading({&kDataFiles[0], &kDataFiles[1], f, &kDataFiles[4]}); rc != 0)
      return rc;
  } else if (int rc = open_for_reading({f}); rc != 0) {
    return rc;
  }
  return export_to(*f, out, format, sheet);
}

}  // namespace cli
