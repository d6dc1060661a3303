/*
 * Measures other programs by running each in a forked child and collecting its time, memory and
 * exit status when it ends. best() repeats run() and keeps the fastest result whole, so its memory
 * and status belong to the same run as its time.
 */
#include "bench/support/run.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace bench {

Run run(const std::vector<std::string>& args, const std::string& out) {
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = ::open("/dev/null", O_WRONLY);
    ::dup2(o, 1);
    ::dup2(e, 2);
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // execvp() finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage ru{};
  ::wait4(pid, &status, 0, &ru);
  Run r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // Linux gives ru_maxrss in kilobytes.
  r.peak_rss_mb = static_cast<double>(ru.ru_maxrss) / 1024.0;
  // A program that could not be started shows as 127, one ended by a signal as -1.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

bool files_not_server(const char* bench) {
  const char* database = std::getenv("TARVEN_DATABASE");
  // A variable set to an empty string counts as unset.
  if (database == nullptr || *database == '\0') return true;
  std::fprintf(stderr,
               "%s: TARVEN_DATABASE is set, so the program would measure that server, not the "
               "data files: unset it (shared_bench measures the server)\n",
               bench);
  return false;
}

Run best(const std::vector<std::string>& args, int times) {
  // The first run is made unconditionally, so times below 1 still gives a result.
  Run b = run(args);
  for (int i = 1; i < times; ++i) {
    Run r = run(args);
    if (r.seconds < b.seconds) b = r;
  }
  return b;
}

}  // namespace bench
