// Text as a search compares it: case and accents folded, so that "resume"
// finds "Résumé" and "geneve" finds "GENÈVE". One definition for every
// search (the search command, a database's prefilter, the web view).
// A folded text has the same length as the text, byte for byte, so that a
// place found in the folded text is the same place in the text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rt {

// The folded form of a character: small, without its accent (é, È, ę: e),
// letters that are letters of their own (æ, ß, ø is o) kept small. Every
// character without a folded form is itself.
char32_t search_fold(char32_t c);

// The code page 437 byte of each byte folded: search_fold through
// cp437_to_unicode and back, the byte itself where the folded character has
// no byte. 256 entries.
const unsigned char* search_fold_table();

// Code page 437 text folded into out (resized to in's length). ASCII in a
// loop the compiler vectorises; the table only where a byte above 0x7F is.
void search_fold_cp437(std::string_view in, std::string& out);

// The folded code page 437 bytes of UTF-8 text to look for. True on
// success; false when some character, folded, has no code page 437 form
// (no stored text can hold it) or the text is not UTF-8.
bool search_fold_utf8(std::string_view utf8, std::string& out);

}  // namespace rt
