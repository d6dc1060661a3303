// RPTAGENCY: every branch, grouped by agency, one agency to a page, with the
// agency's code, name and rating in the page heading.
#include "data/globals.h"
#include "data/procedures.h"
#include "reports/lookup.h"
#include "reports/writer.h"

namespace {

using report::hyphens;
using report::Structure;

// Values local to the report: set by every run before they are read.
bool done;
Str<3> saved_agency;
Str<3> agency_code;
Str<35> agency_name;
Str<55> agency_rating;
Str<20> location_name;

const Structure kPageHeading(
    "L1 LF CR L2 LF CR L3 LF LF CR L5 LF CR L6 LF CR L7 LF LF CR L9 CR LF CR",
    {
        {1, 65, "Date :"},
        {2, 28, "Agency / Branch Listing"},
        {2, 65, hyphens(15)},
        {3, 28, hyphens(23)},
        {5, 1, "Agency Code   :"},
        {5, 25, "Name :"},
        {6, 1, hyphens(11)},
        {7, 1, "Agency Rating :"},
        {9, 1, hyphens(78)},
    },
    {
        {1, 72, 8, report::date(TODAYDATE)},
        {5, 17, 3, report::text(agency_code)},
        {5, 32, 35, report::text(agency_name)},
        {7, 17, 55, report::text(agency_rating)},
    });

const Structure kBranchBlock("LF CR L2 LF CR L3 LF CR L4 LF CR L5 LF LF CR L7 LF LF CR L9 CR LF CR",
                             {
                                 {2, 1, "Branch        :"},
                                 {2, 45, "Address :"},
                                 {3, 1, hyphens(6)},
                                 {4, 1, "Telephone No  :"},
                                 {5, 1, "FAX No        :"},
                                 {7, 1, "Comments      :"},
                                 {9, 25, hyphens(33)},
                             },
                             {
                                 {2, 17, 2, report::text(BRA.LOCATIONCDE)},
                                 {2, 21, 20, report::text(location_name)},
                                 {2, 55, 20, report::text(BRA.ADDRESS1)},
                                 {3, 55, 20, report::text(BRA.ADDRESS2)},
                                 {4, 17, 12, report::text(BRA.TELEPHONE)},
                                 {4, 55, 20, report::text(BRA.ADDRESS3)},
                                 {5, 17, 12, report::text(BRA.FAXNO)},
                                 {5, 55, 20, report::text(BRA.ADDRESS4)},
                                 {7, 17, 30, report::text(BRA.RATING)},
                             });

const Structure kAgencyFooter("CR LF CR");
const Structure kGroupHeading("CR");
const Structure kEnd("CR");

const Structure kPageFooter("LF CR L2 CR LF CR FF CR", {{2, 118, "PAGE"}},
                            {{2, 123, 3, report::number(PAGENUMBER)}});

report::Report rpt{&kPageHeading, &kPageFooter, 49, &PAGENUMBER, &LINENUMBER};

// The next branch in key order with its location name; the done flag at the
// end of the file.
void next_branch() {
  if (store::eof(BRANCH) || store::next(BRANCH) != store::kOk) {
    done = true;
    return;
  }
  LOC.LOCATIONCODE = BRA.LOCATIONCDE;
  report::read_or_blank(LOCATION, LOCATIONKEY);
  location_name = LOC.LOCATION;
}

void agency_lookup() {
  AGY.AGENCYCODE = BRA.AGENCYCODE;
  report::read_or_blank(AGENCY, AGENCYKEY);
  agency_code = AGY.AGENCYCODE;
  agency_name = AGY.AGENCYNAME;
  agency_rating = AGY.RATING;
}

// Group start: true when the operator stopped the report.
bool group_start() {
  report::print(rpt, kGroupHeading);
  if (report::stopped(rpt)) return true;
  saved_agency = BRA.AGENCYCODE;
  return false;
}

}  // namespace

void RPTAGENCY() {
  done = false;
  store::clear(BRANCH, -1);
  report::reset_printer();
  store::set(BRANCHKEY);
  next_branch();
  agency_lookup();
  report::open(rpt);
  if (group_start()) return;
  while (!done) {
    report::print(rpt, kBranchBlock);
    if (report::stopped(rpt)) return;
    next_branch();
    agency_lookup();
    if (!done && !(BRA.AGENCYCODE == saved_agency)) {
      report::print(rpt, kAgencyFooter);
      if (report::stopped(rpt)) return;
      report::print(rpt, kPageFooter);
      report::print(rpt, kPageHeading);
      if (group_start()) return;
    }
  }
  report::print(rpt, kAgencyFooter);
  if (report::stopped(rpt)) return;
  report::print(rpt, kEnd);
  if (report::stopped(rpt)) return;
  report::close(rpt);
}
