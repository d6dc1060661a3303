/*
 * Turns readable expected-output files into exact printer bytes, describes where two outputs part,
 * and seeds the contact records that reports are printed from. expected() reads a file whole and
 * passes its text to decode(), which hands the braced tokens to token_bytes(). An unknown token or
 * a missing file is recorded as a test failure and yields no bytes, so the test still runs on to
 * its comparison. contacts() writes through the seed helpers, and the report tests create their
 * harness::Session before calling it.
 */
#include "tests/reports/fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "data/globals.h"
#include "tests/support/seed.h"

#ifndef TARVEN_REPORTS_EXPECTED
#error "TARVEN_REPORTS_EXPECTED names the folder of the expected files"
#endif

namespace fixture {
namespace {

std::string token_bytes(std::string_view t) {
  if (t == "CR") return "\r";
  if (t == "LF") return "\n";
  if (t == "FF") return "\f";
  // Built by count, because a plain "\0" literal would convert to an empty string.
  if (t == "NUL") return std::string(1, '\0');
  if (t == "SP") return " ";
  if (t.size() == 1) return std::string(t);
  ADD_FAILURE() << "unknown token {" << t << "}";
  return "";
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
    // A "#" counts as a comment mark in the first column alone; further along the line it is an
    // ordinary byte.
    if (!line.empty() && line[0] == '#') continue;
    for (std::size_t j = 0; j < line.size();) {
      if (line[j] != '{') {
        out += line[j++];
        continue;
      }
      // The search starts at the opening brace, so {{} stands for a literal "{". A "}" outside a
      // token is copied as it is.
      std::size_t close = line.find('}', j);
      std::string_view t = line.substr(j + 1, close - j - 1);
      j = close + 1;
      // The last star separates the count: {SP*10} is ten blanks and {**3} is three stars. A star
      // in first place is the character itself, so {*} is one star.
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
  // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns a
  // value.
  EXPECT_TRUE(in.good()) << "missing expected file " << name;
  std::ostringstream s;
  s << in.rdbuf();
  return decode(s.str());
}

std::string first_difference(const std::string& got, const std::string& want) {
  std::size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  // When one output is a prefix of the other, i stops at the shorter length and the sizes differ,
  // so this is not taken.
  if (i == got.size() && i == want.size()) return "identical";
  // Shows up to 20 bytes on either side of the position, with control bytes spelled as in the
  // expected files. The marker is added just before the differing byte; for an output that ends
  // there, such as "ab" against "abc", no marker appears.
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
  // The bytes before i are the same in both outputs, so counting line feeds in one is enough.
  for (std::size_t k = 0; k < i && k < want.size(); ++k) lf += want[k] == '\n';
  std::ostringstream o;
  o << "first difference at byte " << i << " (after " << lf << " LF) of " << got.size()
    << " printed / " << want.size() << " expected\n  printed:  " << show(got, i)
    << "\n  expected: " << show(want, i);
  return o.str();
}

int menu_hue(const term::Frame& f, int row, int col) {
  // The window's cell (1, 1) is at screen row 4, column 16, and the frame is indexed from 0, hence
  // the two subtractions of 2 in all. Window cell (7, 12) is therefore cells[9][26].
  return f.cells[4 + row - 2][16 + col - 2].hue;
}

// The expected files for the current and since reports depend on these exact records, so a change
// here must be carried into them.
void contacts() {
  seed::agency({.code = "AAA", .name = "Alpha Agency"});
  seed::agency({.code = "BBB", .name = "Beta Bureau"});
  seed::location({.code = "01", .name = "North"});
  seed::location({.code = "02", .name = "South"});
  seed::branch({.agency = "AAA", .location = "01", .telephone = "01234 567890"});
  seed::branch({.agency = "AAA", .location = "02", .telephone = "555-0102"});
  seed::staff({.agency = "AAA", .branch = "01", .initials = "JS", .name = "Jane Smith"});
  seed::staff({.agency = "AAA", .branch = "02", .initials = "PK", .name = "Paul King"});
  using dates::day_number;
  seed::contact({.agency = "AAA",
                 .location = "01",
                 .date = day_number(1991, 6, 5),
                 .staff = "JS",
                 .info = "Asked about rates",
                 .notify = "Y",
                 .print = "Y"});
  seed::contact({.agency = "AAA",
                 .location = "01",
                 .date = day_number(2026, 11, 12),
                 .staff = "JS",
                 .info = "Not for print",
                 .notify = "Y",
                 .print = "N"});
  // XX has no staff record. The date is the very one typed for since_20dec.prn, which puts this
  // contact on the boundary.
  seed::contact({.agency = "AAA",
                 .location = "01",
                 .date = day_number(2026, 12, 20),
                 .staff = "XX",
                 .info = "Chased invoice",
                 .notify = "Y",
                 .print = "Y"});
  seed::contact({.agency = "AAA",
                 .location = "02",
                 .date = day_number(2026, 12, 1),
                 .staff = "PK",
                 .info = "Sent brochure",
                 .notify = "N",
                 .print = "Y"});
  // Agency BBB has neither a branch nor a staff record, so AB cannot be looked up either.
  seed::contact({.agency = "BBB",
                 .location = "01",
                 .date = 0,
                 .staff = "AB",
                 .info = "Phoned",
                 .notify = "Y",
                 .print = "Y"});
  seed::contact({.agency = "BBB",
                 .location = "01",
                 .date = day_number(2027, 1, 3),
                 .staff = "",
                 .info = "Lower-case flag",
                 .notify = "y",
                 .print = "Y"});
}

}  // namespace fixture
