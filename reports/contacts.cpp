// The two contact reports, one engine: contacts in CON:CONTACTKEY order,
// grouped by agency (one agency to a page) and by branch, each contact on two
// lines. RPTCURRENT takes the current contacts marked for the report;
// RPTCNTCTDATE those marked for the report made after FROMDATE. Their
// descriptors differ in the selection rule and the structures' layout.
#include "data/globals.h"
#include "data/procedures.h"
#include "reports/lookup.h"
#include "reports/writer.h"

namespace {

using report::hyphens;
using report::Structure;

// Values local to the reports: set by every run before they are read.
bool done;
int level;  // 0 start and end, 1 change of agency, 2 change of branch
Str<3> saved_agency;
Str<2> saved_location;
Str<35> agency_name;
Str<20> location_name;
Str<12> telephone;
Str<30> staff_name;

enum class Selection { kCurrent, kSinceDate };

struct ContactReport {
  Selection selection;
  report::Report* report;
  const Structure* agency_heading;
  const Structure* branch_heading;
  const Structure* contact_line;
};

// Shared by both reports.
const Structure kBranchFooter("CR LF LF LF LF CR");
const Structure kAgencyFooter("CR LF CR");
const Structure kEnd("CR");
const Structure kPageFooter("CR LF CR FF CR");

// RPTCURRENT.
const Structure kCurrentHeading("L1 LF CR L2 LF CR L3 CR LF LF CR",
                                {
                                    {1, 66, "Date:"},
                                    {2, 29, "List of Current Contacts"},
                                    {2, 66, hyphens(14)},
                                    {3, 29, hyphens(24)},
                                },
                                {{1, 72, 8, report::date(TODAYDATE)}});

const Structure kCurrentAgency("L1 LF CR L2 CR LF LF CR",
                               {
                                   {1, 1, "Agency Name :"},
                                   {2, 1, hyphens(11)},
                               },
                               {
                                   {1, 15, 3, report::text(CON.AGENCYCODE)},
                                   {1, 20, 35, report::text(agency_name)},
                               });

const Structure kCurrentBranch("L1 LF CR L2 LF CR L3 CR LF CR",
                               {
                                   {1, 1, hyphens(79)},
                                   {2, 1, "Branch      :"},
                                   {2, 43, "Telephone :"},
                                   {3, 1, hyphens(6)},
                               },
                               {
                                   {2, 15, 2, report::text(CON.LOCATIONCODE)},
                                   {2, 20, 20, report::text(location_name)},
                                   {2, 55, 12, report::text(telephone)},
                               });

const Structure kCurrentContact("L1 LF CR L2 CR LF CR", {{1, 10, ": Contacted  (by) -"}},
                                {
                                    {1, 1, 8, report::date(CON.CNTCTDATE)},
                                    {1, 31, 30, report::text(staff_name)},
                                    {2, 12, 59, report::text(CON.INFO)},
                                });

report::Report current_report{&kCurrentHeading, &kPageFooter, 55, &PAGENUMBER, &LINENUMBER};

const ContactReport kCurrent{Selection::kCurrent, &current_report, &kCurrentAgency, &kCurrentBranch,
                             &kCurrentContact};

// RPTCNTCTDATE: the codes are not printed in the group headings.
const Structure kSinceHeading("L1 LF CR L2 LF CR L3 CR LF LF CR",
                              {
                                  {1, 66, "Date:"},
                                  {2, 29, "List of Agency Contacts"},
                                  {2, 66, hyphens(14)},
                                  {3, 29, hyphens(24)},
                              },
                              {{1, 72, 8, report::date(TODAYDATE)}});

const Structure kSinceAgency("L1 LF CR L2 CR LF LF CR",
                             {
                                 {1, 1, "Agency Name :"},
                                 {2, 1, hyphens(11)},
                             },
                             {{1, 15, 35, report::text(agency_name)}});

const Structure kSinceBranch("L1 LF CR L2 LF CR L3 CR LF CR",
                             {
                                 {1, 1, hyphens(79)},
                                 {2, 1, "Branch :"},
                                 {2, 33, "Telephone :"},
                                 {3, 1, hyphens(6)},
                             },
                             {
                                 {2, 10, 20, report::text(location_name)},
                                 {2, 45, 12, report::text(telephone)},
                             });

const Structure kSinceContact("L1 LF CR L2 CR LF CR", {{1, 10, ": Contacted (by) -"}},
                              {
                                  {1, 1, 8, report::date(CON.CNTCTDATE)},
                                  {1, 30, 30, report::text(staff_name)},
                                  {2, 12, 59, report::text(CON.INFO)},
                              });

report::Report since_report{&kSinceHeading, &kPageFooter, 55, &PAGENUMBER, &LINENUMBER};

const ContactReport kSince{Selection::kSinceDate, &since_report, &kSinceAgency, &kSinceBranch,
                           &kSinceContact};

bool selected(Selection s) {
  switch (s) {
    case Selection::kCurrent:
      return CON.NOTIFY == "Y" && CON.PRINT == "Y";
    case Selection::kSinceDate:
      return static_cast<std::int32_t>(CON.CNTCTDATE) > static_cast<std::int32_t>(FROMDATE) &&
             CON.PRINT == "Y";
  }
  return false;
}

// The staff member of the contact in the buffer, or blanks.
void staff_lookup() {
  STA.AGENCYCODE = CON.AGENCYCODE;
  STA.BRANCHCODE = CON.LOCATIONCODE;
  STA.INITIALS = CON.STAFFCODE;
  report::read_or_blank(STAFF, STAFFKEY);
  staff_name = STA.STAFFNAME;
}

// The next qualifying contact; the done flag at the end of the file, the
// buffer then holding the last contact read.
void next_contact(const ContactReport& d) {
  while (!store::eof(CONTACT) && store::next(CONTACT) == store::kOk) {
    staff_lookup();
    if (selected(d.selection)) return;
  }
  done = true;
}

// Group start and end at the current level: true when the operator stopped
// the report.
bool group_start(const ContactReport& d) {
  report::Report& r = *d.report;
  if (level <= 1) {
    AGY.AGENCYCODE = CON.AGENCYCODE;
    report::read_or_blank(AGENCY, AGENCYKEY);
    agency_name = AGY.AGENCYNAME;
    report::print(r, *d.agency_heading);
    if (report::stopped(r)) return true;
  }
  if (level <= 2) {
    LOC.LOCATIONCODE = CON.LOCATIONCODE;
    report::read_or_blank(LOCATION, LOCATIONKEY);
    location_name = LOC.LOCATION;
    BRA.AGENCYCODE = CON.AGENCYCODE;
    BRA.LOCATIONCDE = CON.LOCATIONCODE;
    report::read_or_blank(BRANCH, BRANCHKEY);
    telephone = BRA.TELEPHONE;
    report::print(r, *d.branch_heading);
    if (report::stopped(r)) return true;
  }
  saved_agency = CON.AGENCYCODE;
  saved_location = CON.LOCATIONCODE;
  return false;
}

bool group_end(const ContactReport& d) {
  report::Report& r = *d.report;
  if (level <= 2) {
    report::print(r, kBranchFooter);
    if (report::stopped(r)) return true;
  }
  if (level <= 1) {
    report::print(r, kAgencyFooter);
    if (report::stopped(r)) return true;
    if (!done) {
      report::print(r, kPageFooter);
      report::print(r, *r.heading);
    }
  }
  return false;
}

void run(const ContactReport& d) {
  report::Report& r = *d.report;
  done = false;
  store::clear(CONTACT, -1);
  report::reset_printer();
  store::set(CONTACTKEY);
  next_contact(d);
  report::open(r);
  level = 0;
  if (group_start(d)) return;
  while (!done) {
    report::print(r, *d.contact_line);
    if (report::stopped(r)) return;
    next_contact(d);
    if (done) break;
    if (!(CON.AGENCYCODE == saved_agency)) {
      level = 1;
    } else if (!(CON.LOCATIONCODE == saved_location)) {
      level = 2;
    } else {
      continue;
    }
    if (group_end(d) || group_start(d)) return;
  }
  level = 0;
  if (group_end(d)) return;
  report::print(r, kEnd);
  if (report::stopped(r)) return;
  report::close(r);
}

}  // namespace

void RPTCURRENT() { run(kCurrent); }

void RPTCNTCTDATE() {
  done = false;
  UPDFROM();
  run(kSince);
}
