// The bytes of `tarven export` for one file, for every caller that hands a
// file out (the verb, the web view), so that all of them give the same.
#pragma once

#include <cstdio>

#include "cli/formats.h"
#include "data/globals.h"

namespace cli {

// Writes every keyed record of the open file f to out in key order, with
// the header row for CSV (vCards: the staff file's cards; `sheet`: the
// spreadsheet form of CSV); false on a write error. Sets out's buffer.
bool export_file(const DataFile& f, std::FILE* out, Format format, Spreadsheet sheet = {});

}  // namespace cli
