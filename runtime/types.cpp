/*
 * Compares blank-padded text and converts between dates and day numbers. Both conversions count
 * from 1 March, which puts a leap day last in its year; day_number checks the date and subtracts
 * kEpoch, civil adds it back and reverses the steps, and picture formats what civil returns.
 */
#include "runtime/types.h"

#include <cstdio>

int compare_padded(std::string_view a, std::string_view b) {
  std::size_t n = a.size() > b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    // Unsigned, so that characters above 127 sort after ASCII.
    auto ca = static_cast<unsigned char>(i < a.size() ? a[i] : ' ');
    auto cb = static_cast<unsigned char>(i < b.size() ? b[i] : ' ');
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return 0;
}

namespace dates {
namespace {
// Days from 1 March of year 0 (proleptic Gregorian) to the given date.
constexpr std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  // Rounds down for negative years too: -1 gives era -1 and yoe 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Day of the March-based year: 28 December has month index 9, so 1379 / 5 + 27 = 302.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe);
}

constexpr bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// constexpr, so that day numbers are right even during other files' static
// initialisation.
constexpr std::int64_t kEpoch = days_from_civil(1800, 12, 28);
}  // namespace

std::int32_t day_number(int year, int month, int day) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return -1;
  int limit = kDays[month - 1] + (month == 2 && leap(year) ? 1 : 0);
  if (day > limit) return -1;
  return static_cast<std::int32_t>(
      days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kEpoch);
}

void civil(std::int32_t n, int& year, int& month, int& day) {
  // Days since 1 March of year 0, the origin of days_from_civil.
  const std::int64_t zz = kEpoch + n;
  const std::int64_t era = (zz >= 0 ? zz : zz - 146096) / 146097;
  const auto doe = static_cast<unsigned>(zz - era * 146097);
  // Takes out the leap days before dividing: doe 1460, a 29 February, gives 1459 / 365 = 3, where
  // a plain division would give 4.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  // mp counts from March, so 10 and 11 are January and February, which belong to the next calendar
  // year.
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<int>(y + (m <= 2));
  month = static_cast<int>(m);
  day = static_cast<int>(d);
}

std::string picture(std::int32_t n) {
  if (n == 0) return "  /  /  ";
  int y, m, d;
  civil(n, y, m, d);
  char buf[16];
  // The second % keeps the year's two digits from going negative: -1 prints as 99.
  std::snprintf(buf, sizeof buf, "%2d/%02d/%02d", d, m, ((y % 100) + 100) % 100);
  return buf;
}
}  // namespace dates
