// tarven pdf [IN] -o OUT.pdf [--paper a4|letter]: a printer stream (a report
// printed to a file, or standard input) rendered as a PDF document. Exit
// status: 0 done, 1 the input could not be read or the document not written
// (no file is left at OUT), 2 a usage error.
#include "runtime/printer/pdf.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/common.h"

namespace cli {
namespace {

// The stream as a seekable file: the renderer reads it twice, and standard
// input may be a pipe.
std::FILE* seekable(std::FILE* in) {
  // A seek by nothing moves no position but fails on a pipe, so a redirected regular file is used
  // without copying.
  if (std::fseek(in, 0, SEEK_CUR) == 0) return in;
  std::FILE* copy = std::tmpfile();
  if (copy == nullptr) return nullptr;
  char buf[64 * 1024];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, in)) > 0;)
    if (std::fwrite(buf, 1, n, copy) != n) break;
  // Both loops' ends meet here: a read error also makes fread return 0, and a short write marks
  // the copy. The seek flushes the copy and rewinds it for the renderer.
  if (std::ferror(in) || std::ferror(copy) || std::fseek(copy, 0, SEEK_SET) != 0) {
    std::fclose(copy);
    return nullptr;
  }
  return copy;
}

std::string file_name(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int run_pdf(int argc, char** argv) {
  CLI::App app{"Renders a printer stream (a report printed to a file) as a PDF document."};
  prepare(app, "pdf");
  std::string in = "-";
  std::string out;
  std::string paper = "a4";
  app.add_option("IN", in, "the printer stream; standard input when missing or -");
  app.add_option("-o,--output", out, "the PDF file to write")->required();
  app.add_option("--paper", paper, "paper size: a4 (the default) or letter")
      ->check(CLI::IsMember({"a4", "letter"}));
  if (int rc = parse(app, argc, argv); rc >= 0) return rc;

  const bool from_stdin = in == "-";
  if ((!from_stdin && refuse_data_file(in)) || refuse_data_file(out)) return kCannotRun;
  std::FILE* source = open_input(in);
  std::FILE* stream = source != nullptr ? seekable(source) : nullptr;
  if (stream == nullptr) {
    std::fprintf(stderr, "tarven pdf: cannot read %s: %s\n",
                 from_stdin ? "standard input" : in.c_str(),
                 std::strerror(errno != 0 ? errno : EIO));
    if (source != nullptr && !from_stdin) std::fclose(source);
    return 1;
  }
  printer::PdfOptions options;
  options.paper = paper == "letter" ? printer::Paper::kLetter : printer::Paper::kA4;
  options.title = from_stdin ? "standard input" : file_name(in);
  printer::PdfCuts cuts;
  std::string why = printer::write_pdf(stream, out, options, &cuts);
  if (stream != stdin) std::fclose(stream);
  if (source != stream && source != stdin) std::fclose(source);
  if (!why.empty()) {
    std::fprintf(stderr, "tarven pdf: cannot write %s: %s\n", out.c_str(), why.c_str());
    return 1;
  }
  // The document is written; the text it could not hold is told.
  for (const printer::PdfCuts::Line& l : cuts.named)
    say("page " + std::to_string(l.page) + ", line " + std::to_string(l.line) + ": cut at column " +
        std::to_string(printer::kPdfColumns));
  if (cuts.lines > static_cast<long>(cuts.named.size()))
    say(std::to_string(cuts.lines) + " lines cut at column " +
        std::to_string(printer::kPdfColumns) + " in all");
  return cuts.lines > 0 ? 1 : 0;
}

}  // namespace cli
