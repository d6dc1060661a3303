// Field types shared by every layer: STRING(n), LONG stored in 4 bytes, and
// day numbers. Record layouts are built from these, so every type here has
// alignment 1 and a size equal to its declared width: a struct of them has
// exactly the offsets its declaration lists.
//
// Text is code page 437, one byte per character. Nothing here converts it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// STRING(n): exactly N characters, blank padded. Assigning a longer value
// keeps its first N characters; comparison is on the padded values.
template <std::size_t N>
struct Str {
  char c[N];

  Str() { std::memset(c, ' ', N); }
  Str(std::string_view v) { assign(v); }  // NOLINT: implicit on purpose
  template <std::size_t M>
  Str(const Str<M>& o) {  // NOLINT
    assign(o.view());
  }
  Str(const Str& o) = default;

  Str& operator=(std::string_view v) {
    assign(v);
    return *this;
  }
  Str& operator=(const char* v) { return *this = std::string_view(v); }
  template <std::size_t M>
  Str& operator=(const Str<M>& o) {
    assign(o.view());
    return *this;
  }
  Str& operator=(const Str& o) = default;

  void assign(std::string_view v) {
    std::size_t n = v.size() < N ? v.size() : N;
    std::memmove(c, v.data(), n);
    std::memset(c + n, ' ', N - n);
  }

  std::string_view view() const { return {c, N}; }
  std::string str() const { return {c, N}; }
  // The value without its trailing blanks.
  std::string trimmed() const {
    std::size_t n = N;
    while (n > 0 && c[n - 1] == ' ') --n;
    return {c, n};
  }
  bool blank() const {
    for (char ch : c)
      if (ch != ' ') return false;
    return true;
  }
  // n = 0 blanks, n < 0 lowest (NUL bytes), n > 0 highest (0xFF bytes).
  void clear(int n = 0) { std::memset(c, n == 0 ? ' ' : (n < 0 ? 0 : 0xFF), N); }

  static constexpr std::size_t size = N;
};

// Comparison of padded values: the shorter operand is taken as padded with
// blanks to the longer one's length.
int compare_padded(std::string_view a, std::string_view b);

template <std::size_t N>
bool operator==(const Str<N>& a, std::string_view b) {
  return compare_padded(a.view(), b) == 0;
}
template <std::size_t N>
bool operator==(const Str<N>& a, const char* b) {
  return compare_padded(a.view(), b) == 0;
}
template <std::size_t N, std::size_t M>
bool operator==(const Str<N>& a, const Str<M>& b) {
  return compare_padded(a.view(), b.view()) == 0;
}

// LONG kept as 4 little-endian bytes so that it can sit at any offset of a
// record (CON:CNTCTDATE is at offset 7). Dates are LONG day numbers.
struct Long {
  unsigned char b[4];

  Long() : b{0, 0, 0, 0} {}
  Long(std::int32_t v) { set(v); }  // NOLINT: implicit on purpose
  Long& operator=(std::int32_t v) {
    set(v);
    return *this;
  }
  operator std::int32_t() const {  // NOLINT
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
        (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24));
  }
  // n = 0 zero, n < 0 lowest, n > 0 highest value.
  void clear(int n = 0) { set(n == 0 ? 0 : (n < 0 ? INT32_MIN : INT32_MAX)); }

 private:
  void set(std::int32_t v) {
    auto u = static_cast<std::uint32_t>(v);
    b[0] = static_cast<unsigned char>(u);
    b[1] = static_cast<unsigned char>(u >> 8);
    b[2] = static_cast<unsigned char>(u >> 16);
    b[3] = static_cast<unsigned char>(u >> 24);
  }
};
static_assert(sizeof(Long) == 4 && alignof(Long) == 1);
static_assert(sizeof(Str<3>) == 3 && alignof(Str<3>) == 1);

// Day numbers: 28 December 1800 is day 0, Gregorian calendar.
namespace dates {
// Day number of a calendar date; -1 when day and month are not a real date.
std::int32_t day_number(int year, int month, int day);
// Calendar date of a day number.
void civil(std::int32_t day_number, int& year, int& month, int& day);
// The date picture: day/month/two-digit year, 8 characters, the day
// right-aligned ("  5/06/91" style: " 5/06/91"); 0 prints as "  /  /  ".
std::string picture(std::int32_t day_number);
}  // namespace dates
