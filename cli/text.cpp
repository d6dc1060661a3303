#include "cli/text.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "runtime/cp437.h"
#include "runtime/screen/screen.h"
#include "runtime/types.h"

namespace cli {
namespace {

// The UTF-8 of every byte, made once: export runs through it for every byte.
struct Utf8Table {
  std::array<std::array<char, 4>, 256> bytes{};  // [0] is the length
  Utf8Table() {
    for (int b = 0; b < 256; ++b) {
      const std::string s = rt::cp437_to_utf8(static_cast<std::uint8_t>(b));
      bytes[b][0] = static_cast<char>(s.size());
      for (std::size_t i = 0; i < s.size(); ++i) bytes[b][i + 1] = s[i];
    }
  }
};

const Utf8Table& utf8_table() {
  static const Utf8Table t;
  return t;
}

// The end of the run of printable ASCII from p: the bytes both code page 437
// and UTF-8 read alike. Eight bytes at a step: a byte below 0x20, or 0x7F
// and above, sets a high bit of the test word.
const char* ascii_run_end(const char* p, const char* end) {
  constexpr std::uint64_t k01 = 0x0101010101010101ull, k80 = 0x8080808080808080ull;
  while (end - p >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    if ((((w - 0x20 * k01) & ~w) | (w + k01) | w) & k80) break;
    p += 8;
  }
  while (p < end && *p >= 0x20 && *p < 0x7F) ++p;
  return p;
}

}  // namespace

void append_utf8(std::string& out, std::string_view cp437) {
  static const auto& t = utf8_table().bytes;
  const char* p = cp437.data();
  const char* end = p + cp437.size();
  while (p < end) {
    const char* run = p;
    p = ascii_run_end(p, end);
    out.append(run, static_cast<std::size_t>(p - run));
    for (; p < end && !(*p >= 0x20 && *p < 0x7F); ++p) {
      const auto& u = t[static_cast<unsigned char>(*p)];
      out.append(u.data() + 1, static_cast<std::size_t>(u[0]));
    }
  }
}

std::string to_cp437(std::string_view in, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < in.size();) {
    const char* run = in.data() + i;
    const std::size_t n_ascii =
        static_cast<std::size_t>(ascii_run_end(run, in.data() + in.size()) - run);
    out.append(run, n_ascii);
    i += n_ascii;
    if (i == in.size()) break;
    char32_t c;
    std::size_t n;
    if (!rt::decode_utf8(in, i, c, n)) return "invalid UTF-8";
    std::uint8_t byte;
    // Control characters have no place in a record even where the PC shows
    // a glyph for their byte.
    if (c < 0x20 || c == 0x7F || !rt::unicode_to_cp437(c, &byte)) {
      char buf[48];
      std::snprintf(buf, sizeof buf, "U+%04X is not in code page 437", static_cast<unsigned>(c));
      return buf;
    }
    out += static_cast<char>(byte);
    i += n;
  }
  return "";
}

void upper_ascii(std::string& text) {
  for (char& ch : text)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
}

std::string_view trim_right(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}

std::string iso_date(std::int32_t n) {
  if (n == 0) return "";
  int y, m, d;
  dates::civil(n, y, m, d);
  char buf[24];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
  return buf;
}

bool read_date(std::string_view t, std::int32_t& n) {
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  t = trim_right(t);
  n = 0;
  if (t.empty()) return true;
  auto digits = [&](std::size_t from, std::size_t len, int& v) {
    v = 0;
    for (std::size_t i = from; i < from + len; ++i) {
      if (t[i] < '0' || t[i] > '9') return false;
      v = v * 10 + (t[i] - '0');
    }
    return true;
  };
  int y, m, d;
  if (t.size() == 10 && t[4] == '-' && t[7] == '-' && digits(0, 4, y) && digits(5, 2, m) &&
      digits(8, 2, d)) {
    n = dates::day_number(y, m, d);
    if (n <= 0) n = 0;
    return n != 0;
  }
  n = screen::read_date(t);
  return n != 0;
}

}  // namespace cli
