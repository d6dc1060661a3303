// A printer stream rendered as a PDF document: one PDF page per printed
// page, in a monospaced font embedded in the file, with the text kept as
// text.
//
// The stream is read as the printer reads it: CR returns to column 1, LF
// moves down one line (the column stays), FF ends the page (the next one
// starts at line 1, column 1); bytes 0x20-0xFE are code page 437 characters
// and every other byte is ignored. A blank does not erase: a line printed
// over itself shows the later characters where both print (overprint). A
// page runs to 1000 lines at most: the line feed past the last one goes on
// to a new page (continuous paper), at the same column. A line holds 1000
// columns: what is printed beyond is cut, and the cut lines are told (see
// PdfCuts). A page on which nothing is printed makes no PDF page; a
// stream with no printed page at all gives one blank page. One font size
// serves the whole document: the largest (at most 12 pt) at which its
// widest line and its longest page fit the paper inside 12 mm margins.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace printer {

enum class Paper { kA4, kLetter };

// The longest page and the widest line (see above).
constexpr int kPdfLines = 1000;
constexpr int kPdfColumns = 1000;

struct PdfOptions {
  Paper paper = Paper::kA4;
  std::string title;  // the document's title in its metadata
};

// Renders the stream in `in` to `out`. `in` is read twice (once to size the
// font, once to draw), so it must be seekable; pages are drawn and released
// one at a time, so memory does not grow with the number of pages.
// Returns "" on success, else why not (unreadable input, the font missing,
// a failed write).
//
// `cuts` (if given) gets the lines cut at the last column, counted once
// the document is sized (whatever else fails after).
struct PdfCuts {
  struct Line {
    int page, line;  // from 1: the PDF page and its line
  };
  std::vector<Line> named;  // the first ten
  long lines = 0;           // all of them
};
std::string render_pdf(std::FILE* in, std::FILE* out, const PdfOptions& options,
                       PdfCuts* cuts = nullptr);

// The same, put at `path` whole: written under a temporary name beside it
// and renamed over `path` once complete, so that no reader ever sees part
// of a document. Returns "" on success; on failure why not (e.g. "No such
// file or directory"), with `path` untouched and no temporary file left.
// A device or FIFO at `path` (/dev/stdout, a pipe) is written in place; a
// path that reaches one of the store's files is refused ("it is the data
// file ..."), however it is linked or changed meanwhile (store::Output).
std::string write_pdf(std::FILE* in, const std::string& path, const PdfOptions& options,
                      PdfCuts* cuts = nullptr);

}  // namespace printer
