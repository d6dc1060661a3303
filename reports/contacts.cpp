// The two contact reports: contacts in CON:CONTACTKEY order, grouped by
// agency (one agency to a page) and by branch, each contact on two lines.
// RPTCURRENT takes the current contacts marked for the report; RPTCNTCTDATE
// those marked for the report made after FROMDATE. Their declarations differ
// in the qualifying rule and the structures' layout.
#include "data/globals.h"
#include "data/procedures.h"
#include "reports/engine.h"
#include "reports/lookup.h"

namespace {

using report::hyphens;
using report::Structure;

// Values local to the reports: set by every run before they are read.
Str<35> agency_name;
// Set by branch_lookup when a group opens, not for each contact, so it and telephone stay valid
// for all the contacts of that branch.
Str<20> location_name;
Str<12> telephone;
// Refreshed by staff_lookup for each contact read, including those the qualifying rule then drops.
Str<30> staff_name;

// Shared by both reports.
const Structure kBranchFooter("CR LF LF LF LF CR");
// The engine runs the next group's lookups before it prints the old group's footers, so a
// looked-up field placed in a footer would show the next group's value.
const Structure kAgencyFooter("CR LF CR");
const Structure kEnd("CR");
// The form feed ends the sheet. No page number is printed, although the declaration still hands
// PAGENUMBER to the engine.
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

// The code comes straight from the contact buffer, so it prints even when the agency record is not
// found and the name is blank.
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

// The label fills columns 10 to 28 (19 characters), which leaves two blanks before the staff name
// at 31.
const Structure kCurrentContact("L1 LF CR L2 CR LF CR", {{1, 10, ": Contacted  (by) -"}},
                                {
                                    {1, 1, 8, report::date(CON.CNTCTDATE)},
                                    {1, 31, 30, report::text(staff_name)},
                                    {2, 12, 59, report::text(CON.INFO)},
                                });

// RPTCNTCTDATE: the codes are not printed in the group headings.
const Structure kSinceHeading("L1 LF CR L2 LF CR L3 CR LF LF CR",
                              {
                                  {1, 66, "Date:"},
                                  {2, 29, "List of Agency Contacts"},
                                  {2, 66, hyphens(14)},
                                  {3, 29, hyphens(24)},
                              },
                              {{1, 72, 8, report::date(TODAYDATE)}});

// With no code printed, an agency whose record is not found gets a heading with an empty name.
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

// The label is one character shorter than in kCurrentContact, ending at column 27, so the staff
// name starts at 30 to keep the same gap.
const Structure kSinceContact("L1 LF CR L2 CR LF CR", {{1, 10, ": Contacted (by) -"}},
                              {
                                  {1, 1, 8, report::date(CON.CNTCTDATE)},
                                  {1, 30, 30, report::text(staff_name)},
                                  {2, 12, 59, report::text(CON.INFO)},
                              });

bool current() { return CON.NOTIFY == "Y" && CON.PRINT == "Y"; }

// The comparison is strict: with FROMDATE at 1000, a contact dated 1000 is left out and one dated
// 1001 is taken. NOTIFY plays no part here.
bool since_date() {
  return static_cast<std::int32_t>(CON.CNTCTDATE) > static_cast<std::int32_t>(FROMDATE) &&
         CON.PRINT == "Y";
}

// The staff member of each contact read, or blanks.
void staff_lookup() {
  // All three key parts are primed from the contact before the read, because initials identify a
  // person only within an agency and branch.
  STA.AGENCYCODE = CON.AGENCYCODE;
  STA.BRANCHCODE = CON.LOCATIONCODE;
  STA.INITIALS = CON.STAFFCODE;
  report::read_or_blank(STAFF, STAFFKEY);
  // When no staff record matches, the buffer is blank, so the previous contact's name cannot carry
  // over.
  staff_name = STA.STAFFNAME;
}

void agency_lookup() {
  report::look_up_agency(CON.AGENCYCODE);
  agency_name = AGY.AGENCYNAME;
}

// The name depends on the location code alone, the telephone on agency and location together. A
// change of agency reruns this lookup even if the location code stays the same, so two agencies at
// location 01 share a name but each shows its own telephone.
void branch_lookup() {
  report::look_up_location(CON.LOCATIONCODE);
  location_name = LOC.LOCATION;
  BRA.AGENCYCODE = CON.AGENCYCODE;
  BRA.LOCATIONCDE = CON.LOCATIONCODE;
  report::read_or_blank(BRANCH, BRANCHKEY);
  telephone = BRA.TELEPHONE;
}

// The declarations differ only in name, rule and structures.
report::Declaration contact_report(const char* name, bool (*qualifies)(),
                                   const Structure& page_heading, const Structure& agency,
                                   const Structure& branch, const Structure& contact) {
  // The levels must follow the leading parts of CONTACTKEY, agency then location; in another order
  // a group would break and reopen repeatedly. The structures are kept by address, so the
  // arguments must outlive the declaration, as the namespace-scope constants do.
  return {
      .name = name,
      .file = &CONTACT,
      .key = &CONTACTKEY,
      .read = staff_lookup,
      .qualifies = qualifies,
      .levels = {{.field = report::text(CON.AGENCYCODE),
                  .lookups = agency_lookup,
                  .heading = &agency,
                  .footer = &kAgencyFooter,
                  .owns_page = true},
                 {.field = report::text(CON.LOCATIONCODE),
                  .lookups = branch_lookup,
                  .heading = &branch,
                  .footer = &kBranchFooter}},
      .body = &contact,
      .end = &kEnd,
      .page = {&page_heading, &kPageFooter, 55, &PAGENUMBER, &LINENUMBER},
  };
}

const report::Declaration kCurrent =
    contact_report("Print current Contact information", current, kCurrentHeading, kCurrentAgency,
                   kCurrentBranch, kCurrentContact);
// Only the address of since_date is stored, so FROMDATE is read as each contact is tested, not
// when this declaration is built.
const report::Declaration kSince =
    contact_report("Print Contacts from a given date", since_date, kSinceHeading, kSinceAgency,
                   kSinceBranch, kSinceContact);

}  // namespace

void RPTCURRENT() { report::run(kCurrent); }

// UPDFROM has to come first, since the scan filters on whatever FROMDATE holds while it runs.
void RPTCNTCTDATE() {
  UPDFROM();
  print_contacts_since();
}

// Runs the report with FROMDATE as it stands, without calling UPDFROM.
void print_contacts_since() { report::run(kSince); }
