// The program's entry: read the two settings, then either run a
// command-line verb on the data files, or take over the terminal and run
// the main procedure until the main menu returns.
#include <cstdio>
#include <string>

#include "cli/cli.h"
#include "runtime/fatal.h"
#include "runtime/printer/printer.h"
#include "runtime/screen/outage.h"
#include "runtime/screen/screen.h"
#include "runtime/store/backend.h"
#include "runtime/store/store.h"
#include "runtime/term/ncurses_backend.h"
#include "shell/program.h"
#include "shell/settings.h"

int main(int argc, char** argv) {
  Settings s = read_settings(argc, argv, TARVEN_SYSTEM_CONFIG);
  if (!s.error.empty()) {
    std::fprintf(stderr, "tarven: %s\n%s%s", s.error.c_str(), s.error_in_file ? "" : "\n",
                 s.error_in_file ? "" : usage_text());
    return 2;
  }
  if (s.show_help) {
    std::printf("%s\n%s", usage_text(), cli::verbs_help().c_str());
    return 0;
  }
  if (s.show_version) {
    std::printf("Harrowdale (tarven) %s\n", TARVEN_VERSION);
    return 0;
  }
  if (s.database_arg > 0) store::backend::hide_secret(argv[s.database_arg]);
  store::set_directory(s.data_dir);
  // The back end by the form of the connection: the files in the data
  // directory for none, else the database it names.
  std::string unreached;
  auto medium = store::backend::connect(s.database, unreached);
  if (!medium) {
    std::fprintf(stderr, "tarven: cannot reach the database server: %s\n", unreached.c_str());
    return 2;
  }
  store::backend::set_backend(std::move(medium));
  if (s.verb > 0) return cli::dispatch(argc - s.verb, argv + s.verb);
  printer::set_destination(s.printer);
  // An operator never waits on another's lock longer than this: the wait
  // becomes "RECORD IN USE", never a frozen screen.
  store::set_lock_wait(2000);

  term::Ncurses::Options options;
  options.monochrome = s.monochrome;
  term::Ncurses terminal(options);
  std::string why = terminal.start();
  if (!why.empty()) {
    std::fprintf(stderr, "tarven: %s\n", why.c_str());
    return 1;
  }
  screen::attach(&terminal);
  // A back end that stops answering is waited for on the screen, not fatal
  // (the store asks only when its back end says it cannot be reached).
  store::set_outage_handler(
      [](const std::string& reason) { return screen::outage_notice(reason); });
  screen::title_from("Harrowdale");
  // The terminal's check ends the program if SIGTERM, SIGHUP or SIGINT came.
  printer::set_signal_poll([] { screen::key_waiting(); });
  run_main_procedure(help_file_of(s.data_dir));
  rt::end_program(0);
}
