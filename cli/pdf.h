// tarven pdf [IN] -o OUT.pdf [--paper a4|letter]: a printer stream (a report
// printed to a file, or standard input) rendered as a PDF document.
#pragma once

namespace cli {
// argv[0] is "pdf". Returns the exit status: 0 done, 1 the input could not
// be read or the document not written (no file is left at OUT), 2 a usage
// error.
int run_pdf(int argc, char** argv);
}  // namespace cli
