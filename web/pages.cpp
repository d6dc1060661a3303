/*
 * Builds the web pages: a page function checks its parameters, opens a Reading, walks the
 * register, copies what it finds into mustache values and renders them once the Reading is gone.
 * The store hands records over in global buffers (AGY, BRA, STA, CON, LOC), so the lookups here
 * overwrite them and depend on the lock a Reading holds. Helpers that touch the store expect their
 * caller to have a Reading and make none themselves. Long lists are cut by kPageRows, and the link
 * to the next page carries the last key shown or a page number instead of state kept in the
 * server.
 */
#include "web/pages.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "cli/common.h"
#include "cli/search.h"
#include "cli/stale.h"
#include "cli/text.h"
#include "data/globals.h"
#include "runtime/clock.h"
#include "runtime/store/store.h"
#include "web/html.h"
#include "web/templates.h"

namespace web {
namespace {

namespace mu = kainjow::mustache;

// Held by a Reading for as long as it lives. It is not recursive, so a thread with a Reading must
// not make a second one.
std::mutex g_store;

// A code as a request gives it (UTF-8), in the record's code page; false
// when no record can hold it.
template <std::size_t N>
bool code_of(const std::string& utf8, Str<N>& out) {
  std::string cp437;
  // The size is taken after conversion, so a two-byte UTF-8 letter counts as one. Empty text
  // passes, which lets an absent branch or agency through.
  if (!cli::to_cp437(utf8, cp437).empty() || cp437.size() > N) return false;
  out = cp437;
  return true;
}

// The lowest value of a code: below every byte a record may hold.
template <std::size_t N>
Str<N> lowest() {
  Str<N> s;
  std::memset(s.c, 0, N);
  return s;
}

std::string agency_href(const Str<3>& code) {
  return "/agency?code=" + escape_url(utf8(code.view()));
}
std::string contact_href(std::int32_t recno) { return "/contact?n=" + std::to_string(recno); }

// Sets `name` only for a value that is not empty: a section tests presence.
void set_some(mu::data& d, const char* name, const std::string& value) {
  if (!value.empty()) d.set(name, value);
}

void set_date(mu::data& d, std::int32_t day) {
  set_some(d, "iso", iso_date(day));
  set_some(d, "date", screen_date(day));
}

// The details as lines without trailing blanks, trailing empty lines dropped.
std::string memo_text(const ContactRecord& c) {
  std::string out, pending;
  for (int r = 0; r < kMemoLines; ++r) {
    // MEMO is one run of kMemoLines times kMemoWidth bytes without separators; line r starts at r
    // * kMemoWidth.
    std::string line = utf8({c.MEMO.c + r * kMemoWidth, static_cast<std::size_t>(kMemoWidth)});
    if (line.empty()) {
      // Held back until a later line has text: "A", "", "B" gives A, newline, newline, B, while
      // empty lines at the end are never added.
      pending += '\n';
      continue;
    }
    if (!out.empty()) out += '\n';
    out += pending + line;
    pending.clear();
  }
  return out;
}

// The lookup goes through LOC and overwrites it; a code with no record gives an empty name.
std::string location_name(const Str<2>& code) {
  LOC.LOCATIONCODE = code;
  return store::get(LOCATION, LOCATIONKEY) == 0 ? utf8(LOC.LOCATION.view()) : "";
}

// Overwrites AGY, so a caller in the middle of an agency walk must be done with the record there.
std::string agency_name(const Str<3>& code) {
  AGY.AGENCYCODE = code;
  return store::get(AGENCY, AGENCYKEY) == 0 ? utf8(AGY.AGENCYNAME.view()) : "";
}

mu::data contact_row(const ContactRecord& c, std::int32_t recno) {
  mu::data row;
  set_date(row, c.CNTCTDATE);
  row.set("agency", utf8(c.AGENCYCODE.view()));
  row.set("agency_href", agency_href(c.AGENCYCODE));
  row.set("branch", utf8(c.LOCATIONCODE.view()));
  row.set("staff", utf8(c.STAFFCODE.view()));
  row.set("summary", utf8(c.INFO.view()));
  row.set("href", contact_href(recno));
  row.set("current", utf8(c.NOTIFY.view()));
  row.set("print", utf8(c.PRINT.view()));
  return row;
}

// A whole number from a form (0 when absent); false when it is not one.
bool number_of(const std::string& text, long long max, long long& out) {
  out = 0;
  if (text.empty()) return true;
  // Nine digits at most keep stoll from overflowing; 999999999 also fits an int32. A longer number
  // is refused even when it has leading zeros.
  if (text.size() > 9) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  out = std::stoll(text);
  return out <= max;
}

// One contact of an agency's log, newest first then by branch.
struct Logged {
  ContactRecord c;
  std::int32_t recno;
};
bool newer(const Logged& a, const Logged& b) {
  std::int32_t da = a.c.CNTCTDATE, db = b.c.CNTCTDATE;
  if (da != db) return da > db;
  // memcmp compares the codes as unsigned bytes, the same test log_page uses to tell a later
  // branch.
  return std::memcmp(a.c.LOCATIONCODE.c, b.c.LOCATIONCODE.c, 2) < 0;
}

// The agency's branch codes that have contacts: one step of the key each.
std::vector<Str<2>> logged_branches(const Str<3>& agency) {
  std::vector<Str<2>> out;
  store::clear(CONTACT);
  CON.AGENCYCODE = agency;
  CON.LOCATIONCODE = lowest<2>();
  CON.CNTCTDATE = 0;
  store::set(CONTACTKEY, CONTACTKEY);
  while (store::next(CONTACT) == 0 && CON.AGENCYCODE == agency) {
    out.push_back(CON.LOCATIONCODE);
    // CON still holds the agency and branch just read; the highest day moves the position behind
    // that branch, so the next read lands on the following one. With contacts at AA and BB, the
    // loop reads one of each, then one outside the agency or none.
    CON.CNTCTDATE = INT32_MAX;
    store::set(CONTACTKEY, CONTACTKEY, INT32_MAX);
  }
  return out;
}

// Up to `want` contacts of the agency after (older than, or on the same day
// at a later branch than) the contact at (before_date, before_branch), or
// from the newest when `from_top`: each branch read backwards from its
// place, so the cost is the page's, not the log's.
std::vector<Logged> log_page(const Str<3>& agency, bool from_top, std::int32_t before_date,
                             const Str<2>& before_branch, std::size_t want) {
  // No branch can give more than `want` of the newest `want`, so that many from each, sorted
  // together and cut, hold the right page.
  std::vector<Logged> all;
  for (const Str<2>& b : logged_branches(agency)) {
    long long bound = INT32_MAX;
    if (!from_top) {
      bool later_branch = std::memcmp(b.c, before_branch.c, 2) > 0;
      // If the last contact shown was day 70000 at BB, branch CC may still have day 70000 to show,
      // while AA and BB go on from 69999.
      bound = later_branch ? before_date : static_cast<long long>(before_date) - 1;
    }
    if (bound < 0) continue;
    store::clear(CONTACT);
    CON.AGENCYCODE = agency;
    CON.LOCATIONCODE = b;
    CON.CNTCTDATE = static_cast<std::int32_t>(bound);
    store::set(CONTACTKEY, CONTACTKEY, INT32_MAX);
    for (std::size_t n = 0; n < want && store::previous(CONTACT) == 0; ++n) {
      // Reading backwards runs on into the branch or agency before, which ends this one.
      if (!(CON.AGENCYCODE == agency) || !(CON.LOCATIONCODE == b)) break;
      all.push_back({CON, store::pointer(CONTACT)});
    }
  }
  std::sort(all.begin(), all.end(), newer);
  if (all.size() > want) all.resize(want);
  return all;
}

}  // namespace

// The lock comes first, since renewing and reading work on the same shared copies. When renewing
// fails and this throws, no snapshot has begun and lock_ is released as the object unwinds, so a
// later request can try again.
Reading::Reading() : lock_(g_store) {
  std::vector<store::File*> all;
  for (const DataFile& f : kDataFiles) all.push_back(f.file);
  std::size_t failed = 0;
  if (store::renew_copies(all, &failed) != 0)
    throw Unavailable(cli::refusal(*all[failed], store::errorcode()) + cli::open_detail_said());
  store::begin_snapshot();
}
// The body runs before lock_ is destroyed, so the snapshot ends while the lock is still held.
Reading::~Reading() { store::end_snapshot(); }

std::string render(const char* tmpl, const mu::data& values) {
  mu::mustache t{std::string(tmpl)};
  return t.render(values);
}

Page message_page(int status, const std::string& title, const std::string& message) {
  mu::data d;
  d.set("message", message);
  return {status, title, render(templates::kMessage, d)};
}

Page agencies_page(const Param& p) {
  const std::string q = p("q"), after_text = p("after");
  std::string needle, code_part;
  bool possible = cli::make_needle(q, needle);
  if (!cli::to_cp437(q, code_part).empty()) code_part.clear();
  cli::upper_ascii(code_part);
  Str<3> after;
  // Text that cannot be a code falls back to the first page.
  bool paged = !after_text.empty() && code_of(after_text, after);

  mu::list rows;
  std::string next;
  {
    Reading r;
    if (paged) {
      store::clear(AGENCY);
      AGY.AGENCYCODE = after;
      store::set(AGENCYKEY, AGENCYKEY);
    } else {
      store::set(AGENCYKEY);
    }
    std::string folded;
    Str<3> last;
    while (possible && store::next(AGENCY) == 0) {
      // The walk starts at the code itself, which the page before already showed. Should that
      // agency be gone, the first record read is simply the next one.
      if (paged && AGY.AGENCYCODE == after) continue;
      if (!q.empty()) {
        // The code matches from its start: "ab", raised to AB, finds ABC but not CAB, whose name
        // must then hold the text. Beyond 3 bytes, only the name counts.
        bool by_code = code_part.size() <= 3 &&
                       std::memcmp(AGY.AGENCYCODE.c, code_part.data(), code_part.size()) == 0;
        if (!by_code && !cli::text_holds(AGY.AGENCYNAME.view(), needle, folded)) continue;
      }
      // Reached only when one more match exists, so a list that ends exactly at kPageRows has no
      // next link. The extra match is not added; it opens the next page.
      if (rows.size() == kPageRows) {
        next = "/agencies?q=" + escape_url(q) + "&after=" + escape_url(utf8(last.view()));
        break;
      }
      mu::data row;
      row.set("code", utf8(AGY.AGENCYCODE.view()));
      row.set("href", agency_href(AGY.AGENCYCODE));
      row.set("name", utf8(AGY.AGENCYNAME.view()));
      row.set("rating", utf8(AGY.RATING.view()));
      rows.push_back(row);
      last = AGY.AGENCYCODE;
    }
  }
  mu::data d;
  d.set("q", q);
  d.set("any", !rows.empty());
  d.set("caption",
        q.empty() ? std::string("Agencies by code") : "Agencies whose code or name holds " + q);
  d.set("rows", rows);
  if (paged) d.set("first", "/agencies?q=" + escape_url(q));
  d.set("paged", paged);
  set_some(d, "next", next);
  return {200, "Agencies", render(templates::kAgencies, d)};
}

Page agency_page(const Param& p) {
  Str<3> code;
  if (!code_of(p("code"), code))
    return message_page(404, "No such agency", "There is no such agency.");
  long long before_date = 0;
  const std::string before_text = p("before"), branch_text = p("branch");
  Str<2> before_branch;
  bool from_top = before_text.empty();
  // Both are checked before a Reading is made, so a bad link costs no renewal of the copies.
  if (!number_of(before_text, INT32_MAX, before_date) || !code_of(branch_text, before_branch))
    return message_page(400, "Agency", "That page of the log does not exist.");

  mu::data d;
  std::string title;
  mu::list branches, staff, contacts;
  std::string older;
  {
    Reading r;
    AGY.AGENCYCODE = code;
    if (store::get(AGENCY, AGENCYKEY) != 0)
      return message_page(404, "No such agency", "There is no such agency.");
    title = utf8(AGY.AGENCYNAME.view()) + " (" + utf8(code.view()) + ")";
    d.set("rating", utf8(AGY.RATING.view()));

    store::clear(BRANCH);
    BRA.AGENCYCODE = code;
    BRA.LOCATIONCDE = lowest<2>();
    store::set(BRANCHKEY, BRANCHKEY);
    std::vector<BranchRecord> found;
    while (store::next(BRANCH) == 0 && BRA.AGENCYCODE == code) found.push_back(BRA);
    for (const BranchRecord& b : found) {
      mu::data row;
      row.set("code", utf8(b.LOCATIONCDE.view()));
      row.set("place", location_name(b.LOCATIONCDE));
      mu::list address;
      for (const auto* line : {&b.ADDRESS1, &b.ADDRESS2, &b.ADDRESS3, &b.ADDRESS4}) {
        std::string text = utf8(line->view());
        if (!text.empty()) address.push_back(mu::object{{"line", text}});
      }
      row.set("address", address);
      std::string phone = utf8(b.TELEPHONE.view());
      if (!phone.empty()) {
        row.set("telephone", phone);
        std::string digits;
        // Keeps digits, and a plus only in front: "+44 20-79" gives +442079.
        for (char c : phone)
          if ((c >= '0' && c <= '9') || (c == '+' && digits.empty())) digits += c;
        row.set("tel", "tel:" + digits);
      }
      row.set("fax", utf8(b.FAXNO.view()));
      row.set("rating", utf8(b.RATING.view()));
      branches.push_back(row);
    }

    store::clear(STAFF);
    STA.AGENCYCODE = code;
    STA.BRANCHCODE = lowest<2>();
    STA.INITIALS = lowest<2>();
    store::set(STAFFKEY, STAFFKEY);
    while (store::next(STAFF) == 0 && STA.AGENCYCODE == code) {
      mu::data row;
      row.set("branch", utf8(STA.BRANCHCODE.view()));
      row.set("initials", utf8(STA.INITIALS.view()));
      row.set("name", utf8(STA.STAFFNAME.view()));
      row.set("rating", utf8(STA.RATING.view()));
      staff.push_back(row);
    }

    // One contact beyond the page is asked for, to learn whether an older page exists.
    std::vector<Logged> log = log_page(code, from_top, static_cast<std::int32_t>(before_date),
                                       before_branch, kPageRows + 1);
    for (std::size_t i = 0; i < log.size() && i < kPageRows; ++i) {
      mu::data row = contact_row(log[i].c, log[i].recno);
      set_some(row, "memo", memo_text(log[i].c));
      contacts.push_back(row);
    }
    if (log.size() > kPageRows) {
      // The link names the last contact shown, not the extra one, which then heads the next page.
      const Logged& last = log[kPageRows - 1];
      older = "/agency?code=" + escape_url(utf8(code.view())) +
              "&before=" + std::to_string(static_cast<std::int32_t>(last.c.CNTCTDATE)) +
              "&branch=" + escape_url(utf8(last.c.LOCATIONCODE.view()));
    }
  }
  d.set("any_branch", !branches.empty());
  d.set("branches", branches);
  d.set("any_staff", !staff.empty());
  d.set("staff", staff);
  d.set("any_contact", !contacts.empty());
  d.set("contacts", contacts);
  d.set("log_caption", from_top ? "The newest contacts first" : "Older contacts, the newest first");
  d.set("paged", !from_top);
  d.set("newest", agency_href(code));
  set_some(d, "older", older);
  return {200, title, render(templates::kAgency, d)};
}

Page contact_page(const Param& p) {
  long long n = 0;
  if (!number_of(p("n"), INT32_MAX, n) || n == 0)
    return message_page(404, "No such contact", "There is no such contact.");
  mu::data d;
  std::string title;
  {
    Reading r;
    if (store::get(CONTACT, static_cast<std::int32_t>(n)) != 0)
      return message_page(404, "No such contact", "There is no such contact.");
    const ContactRecord c = CON;
    // Replaces d as a whole, so it must come before the other values are set.
    d = contact_row(c, static_cast<std::int32_t>(n));
    set_some(d, "memo", memo_text(c));
    d.set("agency_name", agency_name(c.AGENCYCODE));
    d.set("place", location_name(c.LOCATIONCODE));
    // The staff key has three parts, and all are filled before the lookup; initials with no staff
    // record give an empty name.
    STA.AGENCYCODE = c.AGENCYCODE;
    STA.BRANCHCODE = c.LOCATIONCODE;
    STA.INITIALS = c.STAFFCODE;
    d.set("staff_name", store::get(STAFF, STAFFKEY) == 0 ? utf8(STA.STAFFNAME.view()) : "");
    title = "Contact: " + utf8(c.INFO.view());
  }
  return {200, title, render(templates::kContact, d)};
}

Page search_page(const Param& p) {
  const std::string q = p("q"), from_text = p("from"), to_text = p("to"), agency = p("agency");
  const bool current = !p("current").empty();
  long long page = 1;
  mu::data d;
  // Set before any return, so the form comes back as it was filled in, even beside an error.
  d.set("q", q);
  d.set("from", from_text);
  d.set("to", to_text);
  d.set("current", current);
  d.set("agency", agency);
  cli::Query query;
  query.current = current;
  if (q.empty()) return {200, "Search contacts", render(templates::kSearch, d)};
  if (!cli::read_date(from_text, query.from) || !cli::read_date(to_text, query.to)) {
    d.set("message", "A date is written as 2026-12-22 or 22/12/26.");
    return {400, "Search contacts", render(templates::kSearch, d)};
  }
  // A page that is absent, malformed, 0 or above the limit counts as page 1.
  if (!number_of(p("page"), 1000000, page) || page == 0) page = 1;
  std::string code_text = agency;
  cli::upper_ascii(code_text);
  Str<3> code;
  // With no agency given, the empty code passes and find_contacts does the search below.
  bool possible = cli::make_needle(q, query.needle) && code_of(code_text, code);
  mu::list rows;
  std::size_t total = 0;
  {
    Reading r;
    std::vector<std::int32_t> hits;
    std::string folded, matched;
    if (possible && !agency.empty()) {
      // An agency's contacts are one stretch of the key.
      store::clear(CONTACT);
      CON.AGENCYCODE = code;
      store::set(CONTACTKEY, CONTACTKEY);
      while (store::next(CONTACT) == 0 && CON.AGENCYCODE == code)
        if (cli::listed(query, CON, folded, matched)) hits.push_back(store::pointer(CONTACT));
    } else if (possible) {
      hits = cli::find_contacts(query, nullptr);
    }
    total = hits.size();
    // Page 3 starts at hit 2 * kPageRows; a page past the end gives no rows.
    const std::size_t first = static_cast<std::size_t>(page - 1) * kPageRows;
    for (std::size_t i = first; i < hits.size() && i < first + kPageRows; ++i) {
      // hits holds record numbers only, so the record is read again, and listed is run again to
      // fill matched for it.
      if (store::get(CONTACT, hits[i]) != 0 || !cli::listed(query, CON, folded, matched)) continue;
      mu::data row = contact_row(CON, hits[i]);
      if (!matched.empty()) {
        matched.pop_back();
        row.set("matched", matched);
      }
      rows.push_back(row);
    }
  }
  std::string base = "/search?q=" + escape_url(q) + "&from=" + escape_url(from_text) +
                     "&to=" + escape_url(to_text) + "&agency=" + escape_url(agency) +
                     (current ? "&current=1" : "") + "&page=";
  d.set("searched", true);
  // Rounded up: kPageRows + 1 hits make 2 pages, and none make 0.
  const std::size_t pages = (total + kPageRows - 1) / kPageRows;
  d.set("summary", total == 0 ? std::string("No contact found.")
                              : std::to_string(total) + (total == 1 ? " contact" : " contacts") +
                                    " found; page " + std::to_string(page) + " of " +
                                    std::to_string(pages) + ".");
  d.set("any", !rows.empty());
  d.set("rows", rows);
  if (page > 1) d.set("previous", base + std::to_string(page - 1));
  if (static_cast<std::size_t>(page) < pages) d.set("next", base + std::to_string(page + 1));
  return {200, "Search contacts", render(templates::kSearch, d)};
}

Page stale_page(const Param& p) {
  const std::string days_text = p("days"), agency_text = p("agency"), after_text = p("after");
  mu::data d;
  d.set("days", days_text);
  d.set("agency", agency_text);
  if (days_text.empty()) return {200, "Neglected branches", render(templates::kStale, d)};
  long long days = 0;
  if (!number_of(days_text, 1000000, days)) {
    d.set("message", "The number of days is a whole number, 0 or more.");
    return {400, "Neglected branches", render(templates::kStale, d)};
  }
  std::string code_text = agency_text;
  cli::upper_ascii(code_text);
  Str<3> only, after;
  // An agency text that fits no code gives an empty list, not an error.
  bool possible = code_of(code_text, only);
  bool paged = !after_text.empty() && code_of(after_text, after);
  mu::list rows;
  std::string next;
  Str<3> last;
  if (possible) {
    Reading r;
    cli::neglected_branches(
        rt::today() - days, agency_text.empty() ? nullptr : &only, paged ? after : Str<3>(),
        [&](const Str<3>& agency, std::vector<cli::Neglected>& list) {
          // The agency named by `after` was already shown, so it is passed over; true goes on to
          // the next agency, false ends the walk.
          if (paged && agency == after) return true;
          // Checked between agencies only, so one agency's branches stay on one page and a single
          // code can mark the place. A page with kPageRows - 1 rows that meets an agency of three
          // branches ends at kPageRows + 2.
          if (rows.size() >= kPageRows) {
            next = "/stale?days=" + escape_url(days_text) + "&agency=" + escape_url(agency_text) +
                   "&after=" + escape_url(utf8(last.view()));
            return false;
          }
          const std::string name = agency_name(agency);
          for (const cli::Neglected& n : list) {
            mu::data row;
            row.set("agency", utf8(agency.view()));
            row.set("href", agency_href(agency));
            row.set("branch", utf8(n.branch.view()));
            set_date(row, n.last);
            row.set("name", name);
            row.set("place", location_name(n.branch));
            rows.push_back(row);
          }
          last = agency;
          return true;
        });
  }
  d.set("listed", true);
  d.set("any", !rows.empty());
  d.set("rows", rows);
  d.set("paged", paged);
  d.set("first", "/stale?days=" + escape_url(days_text) + "&agency=" + escape_url(agency_text));
  set_some(d, "next", next);
  return {200, "Neglected branches", render(templates::kStale, d)};
}

}  // namespace web
