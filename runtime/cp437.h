// Code page 437: the byte every screen cell and stored text holds, and the
// Unicode character it stands for (what a terminal shows, what a database
// stores). The table covers all 256 bytes; the control range (0x00-0x1F,
// 0x7F) maps to the PC's glyphs, so no cell can ever become a control code
// on the way out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rt {

// The character shown for a cell byte. 0x00 shows as a blank (U+0020).
char32_t cp437_to_unicode(std::uint8_t byte);
// The same character in UTF-8 (1 to 3 bytes).
std::string cp437_to_utf8(std::uint8_t byte);

// The byte for a typed character: on success true and *byte set; false when
// the character has no code page 437 form. A space is 0x20 (not 0x00).
bool unicode_to_cp437(char32_t ch, std::uint8_t* byte);

// A cell text as UTF-8, byte by byte as cp437_to_unicode shows it.
std::string cp437_to_utf8(std::string_view bytes);

// UTF-8 text as cell bytes. A character without a code page 437 form, and
// each byte of what is not UTF-8, becomes '?'; the result is then false.
bool utf8_to_cp437(std::string_view utf8, std::string& out);

// The code point of the UTF-8 sequence at in[i] and its length n: true, or
// false when it is not UTF-8 (overlong forms and surrogates included).
// Requires i < in.size().
bool decode_utf8(std::string_view in, std::size_t i, char32_t& c, std::size_t& n);

}  // namespace rt
