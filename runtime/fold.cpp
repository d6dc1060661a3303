#include "runtime/fold.h"

#include <array>
#include <cstddef>

#include "runtime/cp437.h"

namespace rt {
namespace {

char32_t lower(char32_t c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) ||
      (c >= 0x391 && c <= 0x3A9 && c != 0x3A2))
    return c + 0x20;
  // Latin Extended-A: pairs of capital then small letter, the runs from
  // U+0139 to U+0148 and from U+0179 shifted by one.
  if (c == 0x130) return 'i';
  if (c == 0x178) return 0xFF;
  if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return c | 1;
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c + 1 : c;
  return c;
}

// The letter without its accent of each small letter from U+00E0 and from
// U+0100 ('*': a letter of its own, kept).
constexpr std::string_view kLatin1 = "aaaaaa*ceeeeiiii*nooooo*ouuuuy*y";
constexpr std::string_view kExtendedA =
    "aaaaaaccccccccddddeeeeeeeeeegggggggghhhhiiiiiiiiii**jjkk*llllllllllnnnnnn***oooooo**rrrrrrss"
    "ssssssttttttuuuuuuuuuuuuwwyyyzzzzzzs";
static_assert(kLatin1.size() == 0x20 && kExtendedA.size() == 0x80);

std::uint8_t folded_byte(std::uint8_t b) {
  std::uint8_t out;
  if (b == 0 || !unicode_to_cp437(search_fold(cp437_to_unicode(b)), &out)) return b;
  return out;
}

struct Table {
  std::array<unsigned char, 256> to{};
  Table() {
    for (int b = 0; b < 256; ++b) to[b] = folded_byte(static_cast<std::uint8_t>(b));
  }
};

}  // namespace

char32_t search_fold(char32_t c) {
  c = lower(c);
  char base = '*';
  if (c >= 0xE0 && c <= 0xFF) base = kLatin1[c - 0xE0];
  if (c >= 0x100 && c <= 0x17F) base = kExtendedA[c - 0x100];
  return base == '*' ? c : static_cast<char32_t>(base);
}

const unsigned char* search_fold_table() {
  static const Table t;
  return t.to.data();
}

void search_fold_cp437(std::string_view in, std::string& out) {
  static const unsigned char* const table = search_fold_table();
  out.resize(in.size());
  auto* to = reinterpret_cast<unsigned char*>(out.data());
  const auto* from = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  unsigned char high = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = from[i];
    to[i] = static_cast<unsigned char>(c + ((static_cast<unsigned char>(c - 'A') < 26) << 5));
    high |= c;
  }
  if (high & 0x80)
    for (std::size_t i = 0; i < n; ++i)
      if (from[i] & 0x80) to[i] = table[from[i]];
}

bool search_fold_utf8(std::string_view in, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < in.size();) {
    char32_t c;
    std::size_t n;
    std::uint8_t byte;
    if (!decode_utf8(in, i, c, n)) return false;
    // Control characters are in no stored text even where the PC has a
    // glyph for their byte.
    if (c < 0x20 || c == 0x7F || !unicode_to_cp437(search_fold(c), &byte)) return false;
    out += static_cast<char>(search_fold_table()[byte]);
    i += n;
  }
  return true;
}

}  // namespace rt
