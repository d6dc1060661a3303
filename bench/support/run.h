// Running the real program (or a tool beside it) from a benchmark: its
// time, peak memory and exit status.
#pragma once

#include <string>
#include <vector>

namespace bench {

struct Run {
  double seconds = 0;
  double peak_rss_mb = 0;
  int status = -1;
};

// Runs a program with stdout into `out` and stderr to /dev/null.
Run run(const std::vector<std::string>& args, const std::string& out = "/dev/null");
// The faster of `times` runs: a warm figure.
Run best(const std::vector<std::string>& args, int times = 2);

// The benchmarks that start the program measure it on the data files; with
// TARVEN_DATABASE set it would work on that server instead (shared_bench
// measures the server). False, once said on stderr, when it is set.
bool files_not_server(const char* bench);

}  // namespace bench
