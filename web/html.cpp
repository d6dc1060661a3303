/*
 * Turns register text and day numbers into strings for a page. utf8 decodes first; escape_html
 * then goes byte by byte, which leaves UTF-8 sequences whole because the five characters it
 * replaces are ASCII.
 */
#include "web/html.h"

#include "cli/text.h"
#include "runtime/types.h"

namespace web {

std::string utf8(std::string_view cp437) {
  std::string out;
  cli::append_utf8(out, cli::trim_right(cp437));
  return out;
}

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string escape_url(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that c >> 4 indexes kHex from 0 to 15: the byte 0xC3 becomes %C3.
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string screen_date(std::int32_t day_number) {
  if (day_number == 0) return "";
  std::string s = dates::picture(day_number);
  // Blanks on the left of the picture are cut off, and an all-blank one gives empty text.
  std::size_t first = s.find_first_not_of(' ');
  return first == std::string::npos ? "" : s.substr(first);
}

std::string iso_date(std::int32_t day_number) { return cli::iso_date(day_number); }

}  // namespace web
