// The verb table, the one source of a verb: `tarven --help` is printed from
// it, the dispatch finds the verb in it and begins it from its row (the name
// its messages give, its status on a damaged file), and what the row says
// it does to the data files is what it may do (cli/common.cpp). A new verb
// is five places: its row here, with its run function declared above it;
// its file in cli/; that file in cli/CMakeLists.txt; its options in
// share/tarven.bash; its entry in share/tarven.1, in the list of the
// commands that only read too if it does. Tests fail while either of the
// last two is missing.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/cli.h"
#include "cli/common.h"

namespace cli {

// Each defined in the verb's own file, called from its row only. `serve`
// is the web view's (web/, above this folder; the program links it whole).
int run_export(int argc, char** argv);
int run_import(int argc, char** argv);
int run_check(int argc, char** argv);
int run_backup(int argc, char** argv);
int run_restore(int argc, char** argv);
int run_search(int argc, char** argv);
int run_stale(int argc, char** argv);
int run_setup(int argc, char** argv);
int run_pdf(int argc, char** argv);
int run_serve(int argc, char** argv);

namespace {
const Verb kVerbs[] = {
    {"export", "FILE [--format csv|jsonl] [-o PATH] | --all -o DIR",
     "write a data file's records as CSV or JSON Lines", run_export, Files::kReads},
    {"import", "FILE PATH [--format csv|jsonl] [--dry-run] [--replace] | --all DIR",
     "check and add records from CSV or JSON Lines, all or nothing", run_import, Files::kWrites,
     "--dry-run"},
    // A damaged record met on the way is a finding, not a failure to run.
    {"check", "", "check every data file and the references between them", run_check, Files::kReads,
     nullptr, kProblems},
    {"backup", "DIR [--keep N]", "copy the data files and the help file into DIR", run_backup,
     Files::kReads},
    {"restore", "BACKUP", "replace the data files by those of a backup", run_restore,
     Files::kWrites},
    {"search", "TEXT [--from DATE] [--to DATE] [--current] [--agency CODE] [--names] [--format F]",
     "contacts whose summary or details hold TEXT", run_search, Files::kReads},
    {"stale", "--days N [--agency CODE]", "branches with no contact in the last N days", run_stale,
     Files::kReads},
    {"setup", "--operators ROLE[,ROLE...] [--viewers ROLE[,ROLE...]]",
     "set a register up on a database server and grant its roles (an administrator, once)",
     run_setup, Files::kWrites},
    {"pdf", "[IN] -o OUT.pdf [--paper a4|letter]",
     "render a printer stream (a file, or standard input) as a PDF document", run_pdf,
     Files::kNone},
    {"serve",
     "[--listen ADDR:PORT] [--users FILE] [--tls-cert PEM --tls-key PEM | --behind-proxy ADDR] | "
     "--add-user NAME --users FILE",
     "serve a read-only view of the register to a browser", run_serve, Files::kReads},
};
}  // namespace

std::span<const Verb> verbs() { return kVerbs; }

const Verb* find_verb(std::string_view name) {
  for (const Verb& v : kVerbs)
    if (name == v.name) return &v;
  return nullptr;
}

int dispatch(int argc, char** argv) {
  if (const Verb* v = find_verb(argv[0])) {
    begin_verb(*v);
    int rc = v->run(argc, argv);
    // Output lost (a full disk, a closed pipe) is a run that failed,
    // whatever the verb made of it; a verb that saw it has said so.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      if (rc == 2) return rc;
      std::fprintf(stderr, "tarven %s: standard output: %s\n", v->name,
                   std::strerror(errno != 0 ? errno : EIO));
      return 2;
    }
    return rc;
  }
  std::fprintf(stderr, "tarven: unknown command: %s (tarven --help lists them)\n", argv[0]);
  return 2;
}

std::string verbs_help() {
  std::string out = "Commands (tarven [--data-dir DIR] COMMAND ...; tarven COMMAND --help):\n";
  for (const Verb& v : kVerbs) {
    out += std::string("  ") + v.name + (*v.synopsis ? " " : "") + v.synopsis + "\n";
    out += std::string("      ") + v.summary + "\n";
  }
  out +=
      "\nExit status: 0 done (search: found), 1 problems in the data or the input\n"
      "(search: nothing found), 2 usage error or the command could not run.\n";
  return out;
}

}  // namespace cli
