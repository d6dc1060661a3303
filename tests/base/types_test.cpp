/*
 * Pins down the value rules of the record types and dates. Str cuts or blank-pads what it is given
 * to its fixed width, Long gives back the 32-bit number put in, and day numbers turn into calendar
 * dates and back. The round trip sets day_number against civil, so a shift common to both would
 * show only in the fixed cases.
 */
#include "runtime/types.h"

#include <gtest/gtest.h>

#include "data/globals.h"

namespace {

TEST(Str, AssignKeepsFirstNAndPadsWithBlanks) {
  Str<50> s;
  s = std::string(59, 'x');
  EXPECT_EQ(s.str(), std::string(50, 'x'));
  s = "AB";
  EXPECT_EQ(s.str(), "AB" + std::string(48, ' '));
  EXPECT_TRUE(s == "AB");
  // Trailing blanks do not count in a comparison, but case does.
  EXPECT_TRUE(s == "AB   ");
  EXPECT_FALSE(s == "ab");
  Str<3> t("ABCDEF");
  EXPECT_EQ(t.str(), "ABC");
  Str<2> u = t;
  EXPECT_EQ(u.str(), "AB");
}

TEST(Str, ClearToBlankLowestHighest) {
  Str<3> s("XYZ");
  s.clear();
  EXPECT_TRUE(s.blank());
  // Every byte becomes 0x00 for -1 and 0xff for 1, where a plain clear() leaves blanks.
  s.clear(-1);
  EXPECT_EQ(s.str(), std::string(3, '\0'));
  s.clear(1);
  EXPECT_EQ(s.str(), std::string(3, '\xff'));
}

TEST(Long, UnalignedRoundTrip) {
  for (std::int32_t v : {0, 1, -1, 45000, INT32_MIN, INT32_MAX}) {
    Long l = v;
    EXPECT_EQ(static_cast<std::int32_t>(l), v);
  }
  CON.CNTCTDATE = 123456;
  EXPECT_EQ(static_cast<std::int32_t>(CON.CNTCTDATE), 123456);
}

TEST(Dates, DayNumbers) {
  struct Case {
    int y, m, d;
    std::int32_t n;
  };
  const Case cases[] = {{1800, 12, 28, 0}, {1801, 1, 1, 4}, {1800, 12, 31, 3}};
  for (const auto& c : cases) {
    EXPECT_EQ(dates::day_number(c.y, c.m, c.d), c.n) << c.y << "-" << c.m << "-" << c.d;
    int y, m, d;
    dates::civil(c.n, y, m, d);
    EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d);
  }
  // 1900 is no leap year, 2000 is.
  EXPECT_EQ(dates::day_number(1900, 2, 29), -1);
  EXPECT_EQ(dates::day_number(1900, 3, 1), dates::day_number(1900, 2, 28) + 1);
  EXPECT_EQ(dates::day_number(2000, 2, 29), dates::day_number(2000, 2, 28) + 1);
  // An impossible day gives -1; it does not roll over into March.
  EXPECT_EQ(dates::day_number(1991, 2, 31), -1);
  // Round trip over two centuries.
  for (std::int32_t n = 1; n < 80000; n += 37) {
    int y, m, d;
    dates::civil(n, y, m, d);
    ASSERT_EQ(dates::day_number(y, m, d), n);
  }
}

TEST(Dates, Picture) {
  // The day is padded with a blank, the month with a zero; day 0 prints as an empty date.
  EXPECT_EQ(dates::picture(dates::day_number(1991, 6, 5)), " 5/06/91");
  EXPECT_EQ(dates::picture(dates::day_number(2026, 12, 22)), "22/12/26");
  EXPECT_EQ(dates::picture(0), "  /  /  ");
}

}  // namespace
