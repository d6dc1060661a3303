#include "cli/vcard.h"

#include <cctype>
#include <cstdio>
#include <iterator>
#include <string_view>
#include <utility>

#include "cli/common.h"
#include "cli/text.h"
#include "runtime/store/store.h"

namespace cli {
namespace {

// A text value: backslash, comma, semicolon and line breaks escaped.
void append_text(std::string& out, std::string_view cp437) {
  std::string utf8;
  append_utf8(utf8, trim_right(cp437));
  for (char c : utf8) {
    if (c == '\\' || c == ',' || c == ';') out += '\\';
    out += c;
  }
}

// One content line, folded after 75 octets (never inside a UTF-8
// character), ended by CRLF.
void append_line(std::string& out, const std::string& line) {
  std::size_t taken = 0, width = 75;
  while (line.size() - taken > width) {
    std::size_t cut = taken + width;
    while ((static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    out.append(line, taken, cut - taken);
    out += "\r\n ";
    taken = cut;
    width = 74;  // the continuation's leading blank counts
  }
  out.append(line, taken, std::string::npos);
  out += "\r\n";
}

// The staff name as N wants it: the last word the family name, the words
// before it the given names.
std::string structured_name(std::string_view name) {
  name = trim_right(name);
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  const std::size_t space = name.rfind(' ');
  std::string out;
  if (space == std::string_view::npos) {
    append_text(out, name);
    return out + ";;;;";
  }
  append_text(out, name.substr(space + 1));
  out += ';';
  append_text(out, trim_right(name.substr(0, space)));
  return out + ";;;";
}

}  // namespace

void append_vcard(std::string& out) {
  std::string line;
  append_line(out, "BEGIN:VCARD");
  append_line(out, "VERSION:4.0");
  line = "FN:";
  append_text(line, STA.STAFFNAME.view());
  append_line(out, line);
  append_line(out, "N:" + structured_name(STA.STAFFNAME.view()));
  // The key names the card, so that a card read in again replaces its old
  // copy rather than adding one.
  line = "UID:urn:tarven:staff:";
  const std::string_view key[] = {STA.AGENCYCODE.view(), STA.BRANCHCODE.view(),
                                  STA.INITIALS.view()};
  for (std::size_t k = 0; k < std::size(key); ++k) {
    if (k > 0) line += ':';
    std::string code;
    append_utf8(code, trim_right(key[k]));
    for (char c : code) {
      const auto u = static_cast<unsigned char>(c);
      if (std::isalnum(u)) {
        line += c;
      } else {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", u);
        line += hex;
      }
    }
  }
  append_line(out, line);
  if (!AGY.AGENCYNAME.blank()) {
    line = "ORG:";
    append_text(line, AGY.AGENCYNAME.view());
    append_line(out, line);
  }
  for (auto [field, type] : {std::pair{BRA.TELEPHONE.view(), "voice"}, {BRA.FAXNO.view(), "fax"}}) {
    if (trim_right(field).empty()) continue;
    line = std::string("TEL;VALUE=text;TYPE=work,") + type + ":";
    append_text(line, field);
    append_line(out, line);
  }
  // The four address lines are the street; the branch's location its
  // locality.
  std::string street;
  for (std::string_view part :
       {BRA.ADDRESS1.view(), BRA.ADDRESS2.view(), BRA.ADDRESS3.view(), BRA.ADDRESS4.view()}) {
    if (trim_right(part).empty()) continue;
    if (!street.empty()) street += ',';
    append_text(street, part);
  }
  std::string locality;
  append_text(locality, LOC.LOCATION.view());
  if (!street.empty() || !locality.empty())
    append_line(out, "ADR;TYPE=work:;;" + street + ";" + locality + ";;;");
  append_line(out, "END:VCARD");
}

bool write_vcards(std::FILE* out) {
  Progress progress("staff", &STAFF);
  std::string card;
  std::int64_t n = 0;
  store::set(STAFFKEY);
  while (store::next(STAFF) == 0) {
    AGY.AGENCYCODE = STA.AGENCYCODE;
    if (store::get(AGENCY, AGENCYKEY) != 0) store::clear(AGENCY);
    BRA.AGENCYCODE = STA.AGENCYCODE;
    BRA.LOCATIONCDE = STA.BRANCHCODE;
    if (store::get(BRANCH, BRANCHKEY) != 0) store::clear(BRANCH);
    LOC.LOCATIONCODE = STA.BRANCHCODE;
    if (store::get(LOCATION, LOCATIONKEY) != 0) store::clear(LOCATION);
    card.clear();
    append_vcard(card);
    std::fwrite(card.data(), 1, card.size(), out);
    progress.tick(++n);
  }
  return std::fflush(out) == 0 && !std::ferror(out);
}

}  // namespace cli
