// The downloads: the three reports as PDF documents, made by the report
// engine and the printer's PDF renderer exactly as a report printed to a
// "pdf:" printer, and each data file as `tarven export` writes it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace web {

// Where documents are made before they are sent: a new private directory
// (made by start_scratch, removed with what is in it by end_scratch).
// start_scratch: "" or why not.
std::string start_scratch();
void end_scratch();

struct Download {
  std::FILE* file = nullptr;  // read from its start; already unlinked
  std::string name;           // for Content-Disposition
  std::string type;           // Content-Type
  std::string why;            // no file: why not
};

// "agencies", "current" or "since" (contacts after day `from`); an
// unknown name gives no file and an empty why.
Download report_pdf(const std::string& which, std::int32_t from);
// "agency" ... "location" as "csv" or "jsonl"; unknown: no file, empty why.
Download export_download(const std::string& file, const std::string& format);

}  // namespace web
