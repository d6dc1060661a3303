// The command-line verbs: `tarven [--data-dir DIR] VERB ...` runs one of
// them instead of the screens. Every verb has the same entry, argv[0] being
// the verb's name, and returns the program's exit status.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace cli {

// Exit statuses of every verb.
enum Status : int {
  kDone = 0,       // done (search: something found)
  kProblems = 1,   // the data or the input has problems, stated on stderr
  kCannotRun = 2,  // usage error, or the command could not run
};

using Run = int (*)(int argc, char** argv);

// What a verb does to the data files. One that only reads them also reads
// files it may not write and runs beside the screens, from one moment of
// all the files (the manual page lists these; a test holds it to the table).
enum class Files { kNone, kReads, kWrites };

struct Verb {
  const char* name;
  const char* synopsis;  // the arguments, as `tarven --help` lists them
  const char* summary;   // one line
  Run run;
  Files files;
  // For a verb that writes, the option with which it only reads
  // ("--dry-run"), else nullptr.
  const char* reads_only_with = nullptr;
  // The exit status a damaged file met on the way ends the verb with.
  int damaged_status = kCannotRun;
};

// Every verb, in the order `tarven --help` lists them.
std::span<const Verb> verbs();
// The verb of a name, nullptr when there is none.
const Verb* find_verb(std::string_view name);
// Runs the verb named by argv[0] with its arguments, under its row (the
// name its messages give, its status on a damaged file); an unknown name is
// a usage error.
int dispatch(int argc, char** argv);
// The verbs part of `tarven --help`: one entry per verb of the table.
std::string verbs_help();

}  // namespace cli
