// Text and dates as the data verbs write and read them: UTF-8 outside,
// code page 437 in the records; ISO 8601 dates out, ISO or the screens'
// day/month/year forms in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cli {

// Appends the UTF-8 form of code page 437 text.
void append_utf8(std::string& out, std::string_view cp437);

// Code page 437 text of UTF-8 input. "" on success, else why not: "invalid
// UTF-8" or "U+20AC is not in code page 437".
std::string to_cp437(std::string_view utf8, std::string& out);

// The text without its trailing blanks.
std::string_view trim_right(std::string_view s);

// "2026-12-22"; "" for day 0.
std::string iso_date(std::int32_t day_number);
// A date as ISO 8601 (YYYY-MM-DD) or as a date field reads it. false when it
// is neither; blank text is day 0.
bool read_date(std::string_view text, std::int32_t& day_number);

// Makes the ASCII letters capitals, as codes are typed.
void upper_ascii(std::string& text);

}  // namespace cli
