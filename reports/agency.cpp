// RPTAGENCY: every branch, grouped by agency, one agency to a page, with the
// agency's code, name and rating in the page heading.
#include "data/globals.h"
#include "data/procedures.h"
#include "reports/engine.h"
#include "reports/lookup.h"

namespace {

using report::hyphens;
using report::Structure;

// Values local to the report: set by every run before they are read.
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

void location_lookup() {
  report::look_up_location(BRA.LOCATIONCDE);
  location_name = LOC.LOCATION;
}

void agency_lookup() {
  report::look_up_agency(BRA.AGENCYCODE);
  agency_code = AGY.AGENCYCODE;
  agency_name = AGY.AGENCYNAME;
  agency_rating = AGY.RATING;
}

// Every branch in key order; one agency to a page, its fields in the page
// heading, so its group has no heading of its own (a lone CR).
const report::Declaration kListing{
    .name = "Print Agency & Branch Details",
    .file = &BRANCH,
    .key = &BRANCHKEY,
    .read = location_lookup,
    .levels = {{.field = report::text(BRA.AGENCYCODE),
                .lookups = agency_lookup,
                .heading = &kGroupHeading,
                .footer = &kAgencyFooter,
                .owns_page = true}},
    .body = &kBranchBlock,
    .end = &kEnd,
    .page = {&kPageHeading, &kPageFooter, 49, &PAGENUMBER, &LINENUMBER},
};

}  // namespace

void RPTAGENCY() { report::run(kListing); }
