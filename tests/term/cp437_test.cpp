/*
 * Checks the code page 437 conversions in both directions, first byte by byte against Unicode,
 * then for whole strings against UTF-8. Bytes 1 to 255 must survive the round trip, while byte 0
 * is one-way: it shows as a space, and a space converts back to 0x20. Failed conversions are
 * checked too, by their false result and, for strings, by the text they still produce.
 */
#include "runtime/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(Cp437, EveryByteHasItsOwnPrintableGlyphAndComesBack) {
  std::set<char32_t> seen;
  // Starts at 1 because byte 0 shares the space with 0x20 and would fail the uniqueness check.
  for (int b = 1; b < 256; ++b) {
    char32_t u = rt::cp437_to_unicode(static_cast<std::uint8_t>(b));
    EXPECT_TRUE(u >= 0x20 && u != 0x7f && !(u >= 0x80 && u < 0xa0)) << "byte " << b;
    EXPECT_TRUE(seen.insert(u).second) << "byte " << b << " shares its glyph";
    std::uint8_t back = 0;
    ASSERT_TRUE(rt::unicode_to_cp437(u, &back)) << "byte " << b;
    EXPECT_EQ(back, b);
  }
  EXPECT_EQ(rt::cp437_to_unicode(0), U' ');
}

TEST(Cp437, GlyphsOfTheFramesAndControlRange) {
  struct Case {
    std::uint8_t byte;
    char32_t glyph;
  } cases[] = {{0xc9, U'╔'}, {0xcd, U'═'}, {0xbb, U'╗'},     {0xba, U'║'}, {0xc8, U'╚'},
               {0xbc, U'╝'}, {0xc7, U'╟'}, {0xc4, U'─'},     {0xb6, U'╢'}, {0xcc, U'╠'},
               {0xb9, U'╣'}, {0xb5, U'╡'}, {0xc6, U'╞'},     {0xb4, U'┤'}, {0xc3, U'├'},
               {0x01, U'☺'}, {0x0a, U'◙'}, {0x1b, U'←'},     {0x7f, U'⌂'}, {0x82, U'é'},
               {0xe1, U'ß'}, {0xfe, U'■'}, {0xff, U'\u00a0'}};
  for (const Case& c : cases)
    EXPECT_EQ(rt::cp437_to_unicode(c.byte), c.glyph) << "byte " << int(c.byte);
  std::uint8_t b = 0;
  EXPECT_FALSE(rt::unicode_to_cp437(U'€', &b));
  EXPECT_FALSE(rt::unicode_to_cp437(0x1f600, &b));
  ASSERT_TRUE(rt::unicode_to_cp437(U' ', &b));
  EXPECT_EQ(b, 0x20);
}

TEST(Cp437, TextToUtf8AndBack) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  std::string back;
  ASSERT_TRUE(rt::utf8_to_cp437(rt::cp437_to_utf8(all), back));
  EXPECT_EQ(back, all);
  EXPECT_EQ(rt::cp437_to_utf8("A\x82\xc9\x01"), "Aé╔☺");
  // The explicit length keeps the NUL; built from the bare literal, the string would be empty.
  EXPECT_EQ(rt::cp437_to_utf8(std::string("\0", 1)), " ");
  // Not UTF-8 (a bare continuation byte, a cut sequence, an overlong form)
  // or no code page 437 form: a '?' for each character or stray byte.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"a\x80"
                "b",
                "a?b"},
               {"a\xc3", "a?"},
               {"\xc0\xa0", "??"},
               {"\xe2\x82\xac!", "?!"},
               {"\xf0\x9f\x98\x80", "????"},
               {"\xe0\x80\x80", "?"}};
  // The count of '?' matters: the four-byte form costs one per byte, the overlong three-byte form
  // just one.
  for (const Case& c : cases) {
    EXPECT_FALSE(rt::utf8_to_cp437(c.in, back)) << c.in;
    // back still holds the previous result, so this also shows that a failing call replaces it
    // instead of appending.
    EXPECT_EQ(back, c.out) << c.in;
  }
}

TEST(Cp437, Utf8OfOneTwoAndThreeBytes) {
  EXPECT_EQ(rt::cp437_to_utf8(std::uint8_t{'A'}), "A");
  EXPECT_EQ(rt::cp437_to_utf8(std::uint8_t{0x82}), "é");
  EXPECT_EQ(rt::cp437_to_utf8(std::uint8_t{0xc9}), "╔");
}

}  // namespace
