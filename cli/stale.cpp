// tarven stale: branches with no contact in the last N days, or none ever,
// by agency, the most neglected first within each agency, with the days
// since the last contact. Exit 1 when there is none (as search).
#include "cli/stale.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <vector>

#include "cli/cli.h"
#include "cli/common.h"
#include "cli/text.h"
#include "runtime/store/store.h"

namespace cli {
namespace {

// The date of the branch's last contact, 0 when it has none: the last entry
// of its stretch of the contact key.
std::int32_t last_contact(const Str<3>& agency, const Str<2>& branch) {
  store::clear(CONTACT);
  CON.AGENCYCODE = agency;
  CON.LOCATIONCODE = branch;
  CON.CNTCTDATE = INT32_MAX;
  store::set(CONTACTKEY, CONTACTKEY);
  if (store::previous(CONTACT) != 0 || !(CON.AGENCYCODE == agency) || !(CON.LOCATIONCODE == branch))
    return 0;
  return CON.CNTCTDATE;
}

// Prints one agency's neglected branches (under the header, once, before
// the first); `listed` counts the lines.
void print_agency(const Str<3>& agency, const std::vector<Neglected>& list, std::int64_t& listed) {
  AGY.AGENCYCODE = agency;
  std::string agency_name = store::get(AGENCY, AGENCYKEY) == 0 ? AGY.AGENCYNAME.trimmed() : "";
  std::string line;
  for (const Neglected& n : list) {
    LOC.LOCATIONCODE = n.branch;
    std::string location = store::get(LOCATION, LOCATIONKEY) == 0 ? LOC.LOCATION.trimmed() : "";
    line.clear();
    if (listed++ == 0)
      line = "AGY  BR  LAST CONTACT  DAYS  AGENCY NAME                          LOCATION\n";
    append_utf8(line, agency.view());
    line += "  ";
    append_utf8(line, n.branch.view());
    line += "  ";
    std::string date = n.last == 0 ? "never" : iso_date(n.last);
    date.resize(12, ' ');
    char days[16];
    std::snprintf(days, sizeof days, "%6s  ",
                  n.last == 0 ? "-" : std::to_string(today() - n.last).c_str());
    line += date + days;
    std::string name;
    append_utf8(name, agency_name);
    line += name;
    // Names padded by characters, not bytes, so the columns line up.
    line.append(agency_name.size() < 35 ? 35 - agency_name.size() : 0, ' ');
    line += "  ";
    append_utf8(line, location);
    line += '\n';
    std::fputs(line.c_str(), stdout);
  }
}

}  // namespace

void neglected_branches(long long cutoff, const Str<3>* only, const Str<3>& from,
                        const NeglectedVisit& visit) {
  Str<3> current;
  std::vector<Neglected> list;
  auto hand_on = [&] {
    std::stable_sort(list.begin(), list.end(),
                     [](const Neglected& a, const Neglected& b) { return a.last < b.last; });
    bool more = list.empty() || visit(current, list);
    list.clear();
    return more;
  };
  if (!only && from == Str<3>()) {
    store::set(BRANCHKEY);
  } else {
    store::clear(BRANCH);
    BRA.AGENCYCODE = only ? *only : from;
    store::set(BRANCHKEY, BRANCHKEY);
  }
  while (store::next(BRANCH) == 0) {
    if (only && !(BRA.AGENCYCODE == *only)) break;
    if (!(BRA.AGENCYCODE == current)) {
      if (!hand_on()) return;
      current = BRA.AGENCYCODE;
    }
    std::int32_t last = last_contact(BRA.AGENCYCODE, BRA.LOCATIONCDE);
    if (last == 0 || last <= cutoff) list.push_back({BRA.LOCATIONCDE, last});
  }
  hand_on();
}

int run_stale(int argc, char** argv) {
  CLI::App app{"Lists the branches with no contact in the last N days, or none ever."};
  prepare(app, "stale");
  std::string days_text, agency;
  app.add_option("--days", days_text, "the number of days")->required()->type_name("N");
  app.add_option("--agency", agency, "only this agency's branches");
  if (int rc = parse(app, argc, argv); rc >= 0) return rc;
  long long days = 0;
  const char* end = days_text.data() + days_text.size();
  if (auto [p, ec] = std::from_chars(days_text.data(), end, days);
      ec != std::errc{} || p != end || days < 0) {
    say("--days takes a number of days, 0 or more");
    return kCannotRun;
  }
  std::string code;
  const std::string none = "no branch without a contact in the last " + days_text + " days";
  if (!to_cp437(agency, code).empty() || code.size() > BRA.AGENCYCODE.size) {
    say(none);
    return kProblems;
  }
  upper_ascii(code);
  if (int rc = open_for_reading({&kDataFiles[0], &kDataFiles[1], &kDataFiles[3], &kDataFiles[4]});
      rc != 0)
    return rc;

  // A contact on a date after this one was within the last N days.
  const Str<3> wanted(code);
  std::int64_t listed = 0;
  neglected_branches(today() - days, agency.empty() ? nullptr : &wanted, Str<3>(),
                     [&](const Str<3>& a, std::vector<Neglected>& list) {
                       print_agency(a, list, listed);
                       return true;
                     });
  if (listed > 0) return kDone;  // the dispatch checks that the output was written
  say(none);
  return kProblems;
}

}  // namespace cli
