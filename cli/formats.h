// Writing records as CSV (RFC 4180, header of column names) or JSON Lines
// (one object a line, the column names as keys). Internal to cli/.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "data/globals.h"

namespace cli {

enum class Format { kCsv, kJsonl, kText };

// "csv" / "jsonl" from a --format value or a path's suffix; false when
// neither.
bool format_of(const std::string& name, Format& out);
const char* suffix_of(Format f);

// Writes the buffer's record of `file` as one row, through a buffer of its
// own. ok() false once a write to `out` failed.
class RowWriter {
 public:
  RowWriter(std::FILE* out, Format format, const DataFile& file);
  void header();
  void row();
  bool finish();  // flushes; false on a write error

 private:
  std::FILE* out_;
  Format format_;
  const DataFile& file_;
  std::vector<std::string> names_;
  std::string line_, value_;
};

// The text as one CSV field: quoted when it holds a comma, a quote or a line
// break.
void append_csv_field(std::string& out, const std::string& text);

}  // namespace cli
