// The register the report benchmarks print from: 200 agencies of 10
// branches each, 5 staff a branch and n contacts with memos, built once into
// cache/reports-n and reused by later runs.
#pragma once

#include <string>

namespace bench {

// Reads `--records N` (n holds the default) and `--cache DIR` from the
// command line, builds the register if it is not there yet and opens its
// five files. Returns its directory, or "" once it has said on stdout what
// failed.
std::string open_report_register(int argc, char** argv, long& n, const std::string& cache);

}  // namespace bench
