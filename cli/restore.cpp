#include "cli/cli.h"
#include "cli/common.h"

namespace cli {
int run_restore(int argc, char** argv) {
  CLI::App app;
  prepare(app, "restore");
  if (int rc = parse(app, argc, argv); rc >= 0) return rc;
  say("not built yet");
  return kCannotRun;
}
}  // namespace cli
