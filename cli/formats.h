// Writing records as CSV (RFC 4180, header of column names) or JSON Lines
// (one object a line, the column names as keys). Internal to cli/.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "data/globals.h"

namespace cli {

enum class Format { kCsv, kJsonl, kText, kVcard };

// The format of a --format value ("csv", "jsonl", "vcard"); false for none.
bool format_named(const std::string& name, Format& out);
// The format a path's suffix names, in any case: .csv, .jsonl (or .json,
// JSON Lines too), .vcf; false for none.
bool format_of_path(const std::string& path, Format& out);
const char* suffix_of(Format f);

// CSV as spreadsheets read it: a byte order mark first, the delimiter they
// expect, and every cell that a spreadsheet would run as a formula (one
// beginning with =, +, -, @, a tab or a CR) made text by a leading '.
struct Spreadsheet {
  bool on = false;
  char delimiter = ',';
};

// Writes the buffer's record of `file` as one row, through a buffer of its
// own. ok() false once a write to `out` failed.
class RowWriter {
 public:
  RowWriter(std::FILE* out, Format format, const DataFile& file, Spreadsheet sheet = {});
  void header();
  void row();
  bool finish();  // flushes; false on a write error

 private:
  std::FILE* out_;
  Format format_;
  const DataFile& file_;
  Spreadsheet sheet_;
  std::vector<std::string> names_;
  std::string line_, value_;
};

// The text as one CSV field: quoted when it holds the delimiter, a quote or
// a line break.
void append_csv_field(std::string& out, const std::string& text, char delimiter = ',');

}  // namespace cli
