// The conversions every command relies on: code page 437 to and from UTF-8,
// dates in and out, and case folding.
#include "cli/text.h"

#include <gtest/gtest.h>

#include "runtime/types.h"

namespace {

TEST(Text, DatesInEveryFormAnImportMeets) {
  struct Case {
    const char* text;
    bool ok;
    int y, m, d;  // 0: day 0
  };
  const Case cases[] = {
      {"2026-12-22", true, 2026, 12, 22}, {" 2026-12-22 ", true, 2026, 12, 22},
      {"22/12/2026", true, 2026, 12, 22}, {"22/12/26", true, 2026, 12, 22},
      {"5/6/91", true, 1991, 6, 5},       {"", true, 0, 0, 0},
      {"2026-02-29", false, 0, 0, 0},     {"2024-02-29", true, 2024, 2, 29},
      {"31/04/26", false, 0, 0, 0},       {"2026-1-5", false, 0, 0, 0},
      {"tomorrow", false, 0, 0, 0},       {"1800-12-28", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    std::int32_t n = -1;
    EXPECT_EQ(cli::read_date(c.text, n), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(n, c.y ? dates::day_number(c.y, c.m, c.d) : 0) << c.text;
    }
  }
  EXPECT_EQ(cli::iso_date(dates::day_number(1901, 1, 1)), "1901-01-01");
  EXPECT_EQ(cli::iso_date(0), "");
}

TEST(Text, CodePage437BothWays) {
  struct Case {
    std::string utf8;
    std::string cp437;  // "" with `why` set: refused
    std::string why;
  };
  const Case cases[] = {
      {"Caf\xc3\xa9 \xc3\x89t\xc3\xa9", "Caf\x82 \x90t\x82", ""},
      {"\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97", "\xc9\xcd\xbb", ""},  // box drawing
      {"\xe2\x98\xba", "\x01", ""},                                  // the PC's glyph for 0x01
      {"\xe2\x82\xac", "", "U+20AC is not in code page 437"},
      {"tab\there", "", "U+0009 is not in code page 437"},
      {"\xc3", "", "invalid UTF-8"},
      {"\xc0\xaf", "", "invalid UTF-8"},      // overlong
      {"\xed\xa0\x80", "", "invalid UTF-8"},  // a surrogate
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(cli::to_cp437(c.utf8, out), c.why) << c.utf8;
    if (!c.why.empty()) continue;
    EXPECT_EQ(out, c.cp437) << c.utf8;
    std::string back;
    cli::append_utf8(back, out);
    EXPECT_EQ(back, c.utf8);
  }
  // Every byte has a form outside and comes back as itself, but NUL, which
  // the screens show as a blank.
  for (int b = 1; b < 256; ++b) {
    std::string utf8, again;
    cli::append_utf8(utf8, std::string(1, static_cast<char>(b)));
    EXPECT_EQ(cli::to_cp437(utf8, again), "") << b;
    EXPECT_EQ(again, std::string(1, static_cast<char>(b))) << b;
  }
}

}  // namespace
