// The report engine: every report is a declaration of where its records come
// from, how they group and what each part prints; run() is the one
// read / compare / break / print / stop loop they share.
//
// A run, for a declaration with levels 0..n-1 (outermost first):
//   the printer is reset; the file is positioned at the start of the order
//   and the first qualifying record read; the lookups of every level run;
//   the report opens (first page heading); the headings of every level print.
//   Then, until the file ends: the body prints; the next qualifying record is
//   read; if the break field of some level changed, L being the outermost
//   one, the lookups of levels L.. run, the footers of levels n-1..L print
//   (a level that owns its page then ends it, unless the file has ended),
//   and the headings of levels L.. print. At the end the footers of every
//   level print, then the end structure, and the report closes.
//
// Invariants:
//  - the stop test runs after every structure the body, a heading, a footer
//    or the end prints; once the operator has stopped the report nothing more
//    is printed (the stop test has closed it) and no record is read;
//  - a group's lookups run as soon as its first record is in the buffer, so a
//    page heading forced by its group already carries its values;
//  - with no qualifying record the headings are filled from the buffer as the
//    last read left it (the lowest values when the file is empty).
#pragma once

#include <vector>

#include "reports/writer.h"
#include "runtime/store/store.h"

namespace report {

struct Level {
  Source field;                 // the break field: a group runs while it keeps its value
  void (*lookups)() = nullptr;  // sets the looked-up values the group shows
  const Structure* heading = nullptr;
  const Structure* footer = nullptr;
  bool owns_page = false;  // each group but the last ends its page after its footer
};

struct Declaration {
  const char* name;  // what the operator knows the report by: its menu item
  // Source: the records of `file` in the order of `key`; `read` runs on every
  // record read (the body's lookups), `qualifies` picks those printed (every
  // record when absent).
  store::File* file;
  const store::Key* key;
  void (*read)() = nullptr;
  bool (*qualifies)() = nullptr;
  std::vector<Level> levels;  // outermost first
  const Structure* body;
  const Structure* end;  // printed once after the last group's footers
  // Page geometry: heading, footer, body length and counters; each run
  // starts from this closed report.
  Report page;
};

// Prints the report the declaration describes.
void run(const Declaration& d);

}  // namespace report
