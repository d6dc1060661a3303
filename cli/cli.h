// The command-line verbs: `tarven [--data-dir DIR] VERB ...` runs one of
// them instead of the screens. Every verb has the same entry, argv[0] being
// the verb's name, and returns the program's exit status.
#pragma once

#include <string>
#include <string_view>

namespace cli {

using Run = int (*)(int argc, char** argv);

struct Verb {
  const char* name;
  const char* synopsis;  // the arguments, as `tarven --help` lists them
  const char* summary;   // one line
  Run run;
};

// The verb of a name, nullptr when there is none.
const Verb* find_verb(std::string_view name);
// Runs the verb named by argv[0] with its arguments; an unknown name is a
// usage error.
int dispatch(int argc, char** argv);
// The verbs part of `tarven --help`: one entry per verb of the table.
std::string verbs_help();

int run_export(int argc, char** argv);
int run_import(int argc, char** argv);
int run_check(int argc, char** argv);
int run_backup(int argc, char** argv);
int run_restore(int argc, char** argv);
int run_search(int argc, char** argv);
int run_stale(int argc, char** argv);
int run_setup(int argc, char** argv);
// Defined by the web view (web/), above this folder; the program links it.
int run_serve(int argc, char** argv);

}  // namespace cli
