// tarven setup: sets a register up on a database server (store.h: setup),
// run once by the administrator whose role is to own it; run again it
// changes nothing and says so.
#include <algorithm>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/common.h"
#include "runtime/store/store.h"

namespace cli {
namespace {

// Joins the names with ", " for messages: {"a", "b"} gives "a, b". An empty list gives "none", so
// a run without --viewers ends in "viewers none".
std::string listed(const std::vector<std::string>& roles) {
  std::string out;
  for (const std::string& r : roles) out += (out.empty() ? "" : ", ") + r;
  return out.empty() ? "none" : out;
}

}  // namespace

int run_setup(int argc, char** argv) {
  CLI::App app{
      "Sets the register up on a database server: the schema tarven and its tables "
      "owned by the role that runs this, operators granted what the screens and verbs need to "
      "read and write, viewers what they need to read."};
  prepare(app, "setup");
  store::SetupRoles roles;
  app.add_option("--operators", roles.operators, "roles that read and write the register")
      ->required()
      ->delimiter(',')
      ->type_name("ROLE[,ROLE...]");
  app.add_option("--viewers", roles.viewers, "roles that only read it")
      ->delimiter(',')
      ->type_name("ROLE[,ROLE...]");
  // From 0 up, rc is the exit status to leave with; only a negative one lets the run go on.
  if (int rc = parse(app, argc, argv); rc >= 0) return rc;
  // Refused before store::setup is called, so nothing has been done yet. Names are compared
  // exactly as typed, so two spellings that differ in case count as two roles.
  for (const std::string& r : roles.operators)
    if (std::find(roles.viewers.begin(), roles.viewers.end(), r) != roles.viewers.end()) {
      say("role " + r + " is named both an operator and a viewer");
      return kCannotRun;
    }
  std::vector<const store::FileDecl*> files;
  // The declarations come from the same File objects the other verbs read through, so a file added
  // to kDataFiles is handed to setup with no change here.
  for (const DataFile& f : kDataFiles) files.push_back(&f.file->decl());
  store::SetupReport report;
  switch (store::setup(files, roles, report)) {
    case 0:
      break;
    case store::kNotSupported:
      say("setup is for a register on a database server: tarven --database URL setup ...");
      return kCannotRun;
    case store::kNotFound:
      say("no such role: " + listed(report.missing) + "; nothing done");
      return kCannotRun;
    default:
      say(std::string(store::error()) + (report.why.empty() ? "" : ": " + report.why) +
          "; nothing done");
      return kCannotRun;
  }
  for (const std::string& c : report.changes) std::printf("%s\n", c.c_str());
  // An empty list of changes marks a repeated run, which still ends in kDone like the first.
  std::printf("%s: owner %s, operators %s, viewers %s\n",
              report.changes.empty() ? "nothing to change, the register is set up"
                                     : "the register is set up",
              report.owner.c_str(), listed(roles.operators).c_str(), listed(roles.viewers).c_str());
  return kDone;
}

}  // namespace cli
