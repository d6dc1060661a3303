// Programs run as processes by the verbs' benchmarks, timed.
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

}  // namespace bench
