/*
 * Turns typed date text into a day number, with 0 standing for no date. parse_date() splits the
 * text into digit groups, settles the year through full_year() and leaves the day and month to
 * dates::day_number(). read_date() supplies a window that moves with today's date.
 */
#include "runtime/screen/date_entry.h"

#include <string>
#include <vector>

#include "runtime/clock.h"
#include "runtime/screen/screen.h"
#include "runtime/types.h"

namespace screen::detail {
namespace {
int number(std::string_view digits) {
  int v = 0;
  for (char ch : digits) v = v * 10 + (ch - '0');
  return v;
}

// A year written with one or two digits is read in the window; four digits
// are the year itself; anything else is no year (-1).
int full_year(std::string_view digits, int window_end) {
  if (digits.size() == 4) return number(digits);
  if (digits.size() > 2) return -1;
  int yy = number(digits);
  // With window_end 2045, "91" steps back (45 - 91 + 100) % 100 = 54 years to 1991, and "45" steps
  // back 0. Adding 100 keeps the remainder from going negative.
  return window_end - ((window_end % 100 - yy + 100) % 100);
}
}  // namespace

std::int32_t parse_date(std::string_view text, int window_end) {
  std::vector<std::string> groups;
  std::string cur;
  for (char ch : text) {
    if (ch >= '0' && ch <= '9') {
      cur += ch;
    } else if (!cur.empty()) {
      groups.push_back(cur);
      cur.clear();
    }
  }
  if (!cur.empty()) groups.push_back(cur);

  std::string d, m, y;
  if (groups.size() == 3) {
    d = groups[0], m = groups[1], y = groups[2];
  } else if (groups.size() == 1 && (groups[0].size() == 6 || groups[0].size() == 8)) {
    d = groups[0].substr(0, 2), m = groups[0].substr(2, 2), y = groups[0].substr(4);
  } else {
    return 0;
  }
  // Group lengths are checked before number() runs, so a long run of digits cannot overflow its
  // int.
  if (d.size() > 2 || m.size() > 2) return 0;
  int year = full_year(y, window_end);
  if (year < 0) return 0;
  std::int32_t n = dates::day_number(year, number(m), number(d));
  return n < 0 ? 0 : n;
}

int date_window_end() {
  int y, m, d;
  dates::civil(rt::today(), y, m, d);
  return y + 19;
}

}  // namespace screen::detail

namespace screen {
std::int32_t read_date(std::string_view text) {
  return detail::parse_date(text, detail::date_window_end());
}
}  // namespace screen
