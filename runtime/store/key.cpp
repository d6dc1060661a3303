/*
 * Turns the key fields of a raw record into bytes for the back ends to compare, or into text for
 * messages. Both forms walk decl.key_fields in the same order and read numbers through long_at().
 * No state is kept between calls.
 */
#include "runtime/store/key.h"

namespace store {

std::int32_t long_at(const unsigned char* p) {
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
      (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
}

bool key_of(const FileDecl& decl, const unsigned char* rec, std::string& out) {
  out.clear();
  bool null = true;
  for (int i : decl.key_fields) {
    const FieldDecl& fs = decl.fields[static_cast<std::size_t>(i)];
    const unsigned char* p = rec + fs.offset;
    if (fs.type == FieldType::kString) {
      out.append(reinterpret_cast<const char*>(p), fs.size);
      for (std::size_t j = 0; j < fs.size; ++j)
        if (p[j] != ' ') null = false;
    } else {
      std::uint32_t u = static_cast<std::uint32_t>(long_at(p));
      if (u != 0) null = false;
      // Negatives then sort first: -1 becomes 7F FF FF FF, 0 becomes 80 00 00 00 and 1 becomes 80
      // 00 00 01.
      u ^= 0x80000000u;
      for (int s = 24; s >= 0; s -= 8) out += static_cast<char>((u >> s) & 0xff);
    }
  }
  return !null;
}

std::string key_text(const FileDecl& decl, const unsigned char* rec) {
  std::string out;
  for (std::size_t k = 0; k < decl.key_fields.size(); ++k) {
    const FieldDecl& fs = decl.fields[static_cast<std::size_t>(decl.key_fields[k])];
    if (k > 0) out += '/';
    const unsigned char* p = rec + fs.offset;
    if (fs.type == FieldType::kString) {
      std::string v(reinterpret_cast<const char*>(p), fs.size);
      // For an all-blank string the search gives npos, and npos + 1 wraps to 0, so everything is
      // erased.
      v.erase(v.find_last_not_of(' ') + 1);
      out += v;
    } else {
      out += std::to_string(long_at(p));
    }
  }
  return out;
}

}  // namespace store
