#include "tests/reports/fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "data/globals.h"

#ifndef TARVEN_REPORTS_EXPECTED
#error "TARVEN_REPORTS_EXPECTED names the folder of the expected files"
#endif

namespace fixture {
namespace {

std::string token_bytes(std::string_view t) {
  if (t == "CR") return "\r";
  if (t == "LF") return "\n";
  if (t == "FF") return "\f";
  if (t == "NUL") return std::string(1, '\0');
  if (t == "SP") return " ";
  if (t.size() == 1) return std::string(t);
  ADD_FAILURE() << "unknown token {" << t << "}";
  return "";
}

void add_record(store::File& f) {
  ASSERT_EQ(store::add(f), 0) << f.decl().name << ": " << store::error();
}

}  // namespace

std::string decode(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t eol = text.find('\n', i);
    if (eol == std::string_view::npos) eol = text.size();
    std::string_view line = text.substr(i, eol - i);
    i = eol + 1;
    if (!line.empty() && line[0] == '#') continue;
    for (std::size_t j = 0; j < line.size();) {
      if (line[j] != '{') {
        out += line[j++];
        continue;
      }
      std::size_t close = line.find('}', j);
      std::string_view t = line.substr(j + 1, close - j - 1);
      j = close + 1;
      std::size_t star = t.rfind('*');
      int n = 1;
      if (star != std::string_view::npos && star > 0) {
        n = std::stoi(std::string(t.substr(star + 1)));
        t = t.substr(0, star);
      }
      std::string b = token_bytes(t);
      for (int k = 0; k < n; ++k) out += b;
    }
  }
  return out;
}

std::string expected(const std::string& name) {
  std::ifstream in(std::string(TARVEN_REPORTS_EXPECTED) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << "missing expected file " << name;
  std::ostringstream s;
  s << in.rdbuf();
  return decode(s.str());
}

std::string first_difference(const std::string& got, const std::string& want) {
  std::size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  if (i == got.size() && i == want.size()) return "identical";
  auto show = [](const std::string& s, std::size_t at) {
    std::string out;
    std::size_t from = at > 20 ? at - 20 : 0;
    for (std::size_t k = from; k < s.size() && k < at + 20; ++k) {
      char c = s[k];
      if (k == at) out += "[>]";
      if (c == '\r')
        out += "{CR}";
      else if (c == '\n')
        out += "{LF}";
      else if (c == '\f')
        out += "{FF}";
      else if (c == '\0')
        out += "{NUL}";
      else
        out += c;
    }
    return out;
  };
  int lf = 0;
  for (std::size_t k = 0; k < i && k < want.size(); ++k) lf += want[k] == '\n';
  std::ostringstream o;
  o << "first difference at byte " << i << " (after " << lf << " LF) of " << got.size()
    << " printed / " << want.size() << " expected\n  printed:  " << show(got, i)
    << "\n  expected: " << show(want, i);
  return o.str();
}

int menu_hue(const term::Frame& f, int row, int col) {
  return f.cells[4 + row - 2][16 + col - 2].hue;
}

void agency(const char* code, const char* name, const char* rating) {
  AGY.AGENCYCODE = code;
  AGY.AGENCYNAME = name;
  AGY.RATING = rating;
  add_record(AGENCY);
}

void location(const char* code, const char* name) {
  LOC.LOCATIONCODE = code;
  LOC.LOCATION = name;
  add_record(LOCATION);
}

void branch(const Branch& b) {
  BRA.AGENCYCODE = b.agency;
  BRA.LOCATIONCDE = b.location;
  BRA.TELEPHONE = b.telephone;
  BRA.RATING = b.rating;
  BRA.ADDRESS1 = b.address1;
  BRA.ADDRESS2 = b.address2;
  BRA.ADDRESS3 = b.address3;
  BRA.ADDRESS4 = b.address4;
  BRA.FAXNO = b.fax;
  add_record(BRANCH);
}

void staff(const char* agency, const char* branch, const char* initials, const char* name) {
  store::clear(STAFF);
  STA.AGENCYCODE = agency;
  STA.BRANCHCODE = branch;
  STA.INITIALS = initials;
  STA.STAFFNAME = name;
  add_record(STAFF);
}

void contact(const char* agency, const char* location, std::int32_t date, const char* staff,
             const char* info, const char* notify, const char* print) {
  store::clear(CONTACT);
  CON.AGENCYCODE = agency;
  CON.LOCATIONCODE = location;
  CON.CNTCTDATE = date;
  CON.STAFFCODE = staff;
  CON.INFO = info;
  CON.NOTIFY = notify;
  CON.PRINT = print;
  add_record(CONTACT);
}

void contacts() {
  agency("AAA", "Alpha Agency");
  agency("BBB", "Beta Bureau");
  location("01", "North");
  location("02", "South");
  branch({.agency = "AAA", .location = "01", .telephone = "01234 567890"});
  branch({.agency = "AAA", .location = "02", .telephone = "555-0102"});
  staff("AAA", "01", "JS", "Jane Smith");
  staff("AAA", "02", "PK", "Paul King");
  using dates::day_number;
  contact("AAA", "01", day_number(1991, 6, 5), "JS", "Asked about rates", "Y", "Y");
  contact("AAA", "01", day_number(2026, 11, 12), "JS", "Not for print", "Y", "N");
  contact("AAA", "01", day_number(2026, 12, 20), "XX", "Chased invoice", "Y", "Y");
  contact("AAA", "02", day_number(2026, 12, 1), "PK", "Sent brochure", "N", "Y");
  contact("BBB", "01", 0, "AB", "Phoned", "Y", "Y");
  contact("BBB", "01", day_number(2027, 1, 3), "", "Lower-case flag", "y", "Y");
}

}  // namespace fixture
