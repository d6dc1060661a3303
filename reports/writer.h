// The report writer: printed structures (byte images with slots laid over
// them) and the reports that print them page by page.
//
// A structure is declared as the byte order of its lines, e.g.
// "L1 LF CR L2 CR LF CR", plus literal texts and slots placed by line and
// column (from 1). Line n's text runs to the last column of its last item;
// columns not named are blanks. The number of lines of a structure is the
// number of LF bytes in its image.
//
// Report invariants, while open:
//  - count is the number of body lines printed since the last page heading,
//    footer fill included;
//  - a body structure is never split: it goes on the current page only when
//    count + its lines <= body length (or the body length is 0);
//  - PAGENUMBER / LINENUMBER are touched only by a report that names them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/types.h"

namespace report {

// Where a slot's value comes from. Sources point at program-wide variables
// and record fields, read each time the structure is printed.
struct Source {
  enum Kind : std::uint8_t { kText, kDate, kNumber } kind;
  const char* text = nullptr;  // kText: `size` bytes, control bytes as blanks
  std::uint16_t size = 0;
  const Long* date = nullptr;            // kDate: the date picture
  const std::int16_t* number = nullptr;  // kNumber: right-aligned, '*' when too wide
};
template <std::size_t N>
Source text(const Str<N>& s) {
  return Source{Source::kText, s.c, static_cast<std::uint16_t>(N)};
}
inline Source date(const Long& d) { return Source{Source::kDate, nullptr, 0, &d}; }
inline Source number(const std::int16_t& n) {
  return Source{Source::kNumber, nullptr, 0, nullptr, &n};
}

// A literal text of the image at line `line`, column `col`.
struct Text {
  int line, col;
  std::string text;
};
// A field slot: `width` columns from `col` of line `line`.
struct Slot {
  int line, col, width;
  Source source;
};

// n copies of '-' (the layouts rule lines with runs of hyphens).
std::string hyphens(int n);

class Structure {
 public:
  // bytes: tokens "Ln", "LF", "CR", "FF" separated by blanks.
  Structure(std::string_view bytes, std::vector<Text> texts = {}, std::vector<Slot> slots = {});

  int lines() const { return lines_; }
  const std::string& image() const { return image_; }
  // Appends the image to `out` with every slot filled from its source.
  void append_to(std::string& out) const;

 private:
  struct Placed {
    std::size_t offset;
    int width;
    Source source;
  };
  std::string image_;
  std::vector<Placed> slots_;
  int lines_ = 0;
};

struct Report {
  const Structure* heading = nullptr;  // page heading, or none
  const Structure* footer = nullptr;   // page footer, or none
  int body_length = 0;                 // 0: no paging
  std::int16_t* page = nullptr;        // PAGENUMBER, or no counters
  std::int16_t* line = nullptr;        // LINENUMBER
  // State.
  bool is_open = false;
  int count = 0;
};

// Opens the printer and prints the first page heading.
void open(Report& r);
// A body structure with automatic paging; the report's heading or footer
// structure is printed directly, without the paging test. Opens a closed
// report first.
void print(Report& r, const Structure& s);
// Prints the page footer (after its fill) and releases the printer; a report
// that is not open is left alone.
void close(Report& r);
// The stop test: reads every waiting key; Ctrl-Esc closes the report and
// gives true (the caller returns to the menu), other keys are discarded.
bool stopped(Report& r);
// CR LF CR FF CR through a report of its own (no heading, footer or
// counters; body length 60), so that a report starts on a fresh sheet.
void reset_printer();

}  // namespace report
