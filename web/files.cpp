#include "web/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cli/export.h"
#include "cli/formats.h"
#include "data/globals.h"
#include "data/procedures.h"
#include "runtime/clock.h"
#include "runtime/printer/printer.h"
#include "runtime/store/status.h"
#include "web/pages.h"

namespace web {
namespace {

std::string g_scratch;

// Each report as the report menu prints it: one document, its title the
// report's heading.
struct Report {
  const char* name;
  const char* title;
  void (*print)();
};
const Report kReports[] = {
    {"agencies", "Agency / Branch Listing", RPTAGENCY},
    {"current", "List of Current Contacts", RPTCURRENT},
    {"since", "List of Agency Contacts", print_contacts_since},
};

// The file at path opened for reading and unlinked: it lives until closed.
Download take(const std::string& path, std::string name, std::string type) {
  Download d;
  d.file = std::fopen(path.c_str(), "rb");
  if (d.file == nullptr) d.why = std::strerror(errno);
  ::unlink(path.c_str());
  d.name = std::move(name);
  d.type = std::move(type);
  return d;
}

}  // namespace

std::string start_scratch() {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tarven-serve.XXXXXX";
  if (::mkdtemp(dir.data()) == nullptr) return dir + ": " + std::strerror(errno);
  g_scratch = dir;
  return "";
}

void end_scratch() {
  if (g_scratch.empty()) return;
  for (const char* name : {"report.pdf", "export"}) ::unlink((g_scratch + "/" + name).c_str());
  ::rmdir(g_scratch.c_str());
  g_scratch.clear();
}

Download report_pdf(const std::string& which, std::int32_t from) {
  for (const Report& r : kReports) {
    if (which != r.name) continue;
    const std::string path = g_scratch + "/report.pdf";
    Reading reading;
    TODAYDATE = rt::today();
    FROMDATE = from;
    // The printer's own "pdf:" destination: the same document a report
    // printed from the menu to a PDF printer is. With no terminal a fault
    // answers Fail, and no file is left.
    printer::set_destination("pdf:" + path);
    printer::begin_document(r.title);
    r.print();
    printer::end_document();
    printer::set_destination("");
    Download d = take(path, std::string(r.name) + ".pdf", "application/pdf");
    if (d.file == nullptr) d.why = "the report could not be made: " + store::error();
    return d;
  }
  return {};
}

Download export_download(const std::string& file, const std::string& format) {
  cli::Format f;
  if (!cli::format_named(format, f) || f == cli::Format::kText || f == cli::Format::kVcard)
    return {};
  for (const DataFile& data : kDataFiles) {
    std::string name = data.name;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (file != name) continue;
    const std::string path = g_scratch + "/export";
    Reading reading;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    bool ok = out != nullptr && cli::export_file(data, out, f);
    int err = errno;
    if (out != nullptr && std::fclose(out) != 0) ok = false;
    if (!ok) {
      ::unlink(path.c_str());
      return {nullptr, "", "", std::string("the file could not be written: ") + std::strerror(err)};
    }
    return take(
        path, name + cli::suffix_of(f),
        f == cli::Format::kCsv ? "text/csv; charset=utf-8" : "application/jsonl; charset=utf-8");
  }
  return {};
}

}  // namespace web
