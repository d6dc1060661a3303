// Text for the web view's pages: register values (code page 437) as UTF-8,
// escaped for the place they go, and dates as the screens show them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace web {

// The UTF-8 form of code page 437 text without its trailing blanks.
std::string utf8(std::string_view cp437);

// Text for an HTML text node or a quoted attribute value: & < > " ' escaped.
std::string escape_html(std::string_view text);
// Text as one URL query component: every byte but A-Z a-z 0-9 - . _ ~
// percent-encoded (the result still goes through escape_html in a page).
std::string escape_url(std::string_view text);

// A date as the screens show it ("5/06/91"); "" for day 0.
std::string screen_date(std::int32_t day_number);
// The same as ISO 8601 ("1991-06-05"); "" for day 0.
std::string iso_date(std::int32_t day_number);

}  // namespace web
