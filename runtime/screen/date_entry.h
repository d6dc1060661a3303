// Reading a date typed into a date field. Internal to the screen layer (and
// its tests).
#pragma once

#include <cstdint>
#include <string_view>

namespace screen::detail {

// The day number of what an operator typed: day, month and year as digit
// groups parted by any non-digits ("5/6/91", " 5-06-1991", "5 6 91"), or
// digits alone (ddmmyy, ddmmyyyy). A two-digit year is the one of the
// hundred years ending with `window_end` that ends in those digits. Blank
// text, an unreadable form and a day and month that are no real date give 0.
std::int32_t parse_date(std::string_view text, int window_end);

// The last year of the two-digit year window: 19 years after today's year.
int date_window_end();

}  // namespace screen::detail
