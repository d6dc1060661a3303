// Reading rows of CSV (a header row of column names, then RFC 4180 rows)
// or JSON Lines (one object a line) for one data file. Internal to cli/.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "cli/formats.h"
#include "data/globals.h"

namespace cli {

// A row: a value per column of the file (column_count), nullptr where the
// input gives none. `line` is the line the row starts on.
using RowFn = std::function<void(int line, const std::vector<const std::string*>& values)>;
// A fault of the input; `field` is a column name, or "header" / "row".
using FaultFn = std::function<void(int line, const std::string& field, const std::string& why)>;

struct ReadResult {
  long rows = 0;
  bool ok = true;  // false: a fault was reported
};

// Reads every row of `in` and calls `row` for each. A fault that leaves the
// rest unreadable (a bad quote, a bad header) ends the reading. An input
// without rows is a fault unless `empty_ok`. `share` is called with the
// part of the input read, for the progress line.
ReadResult read_rows(std::FILE* in, Format format, const DataFile& file, bool empty_ok,
                     const RowFn& row, const FaultFn& fault,
                     const std::function<void(double)>& share);

}  // namespace cli
