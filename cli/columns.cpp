/*
 * Moves column values between text and the record buffer each DataFile points to, and carries a
 * child's reference fields over to its parent's key. No record is passed around: the functions
 * work on whatever f.record and f.memo_text hold, so the caller loads the record first. Reading
 * trims the blank padding and converts to UTF-8; writing converts to CP437, applies the column's
 * rules and pads again. For a reference, reference_applies() is asked first, then read_parent()
 * fills the parent's key fields and looks it up.
 */
#include "cli/columns.h"

#include <strings.h>

#include <cctype>
#include <cstring>

#include "cli/text.h"
#include "runtime/types.h"

namespace cli {
namespace {

// Drops a prefix up to the first colon: "ABC:NAME" gives "NAME".
const char* plain(const char* name) {
  const char* colon = std::strchr(name, ':');
  return colon ? colon + 1 : name;
}

unsigned char* base(const DataFile& f) { return static_cast<unsigned char*>(f.record); }

std::int32_t long_at(const unsigned char* p) {
  Long v;
  std::memcpy(v.b, p, 4);
  return v;
}

// Lays the lines out in a blank-filled block, row r starting at r * kMemoWidth, and copies it to
// memo_text only at the end, so a refused text leaves the old memo as it was.
std::string set_memo(const DataFile& f, std::string_view text) {
  const int size = static_cast<int>(f.file->decl().memo_size);
  std::string lines(static_cast<std::size_t>(size), ' ');
  std::string line, why;
  int row = 0;
  std::size_t from = 0;
  // With <=, an empty text or one ending in a newline still gets a pass for its empty last line.
  while (from <= text.size()) {
    std::size_t nl = text.find('\n', from);
    std::string_view raw = text.substr(from, nl == std::string_view::npos ? nl : nl - from);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    why = to_cp437(raw, line);
    if (!why.empty()) return why;
    std::string_view l = trim_right(line);
    // A blank line uses up a row but is not held to the row limit, so extra newlines at the end
    // are accepted.
    if (!l.empty()) {
      if (row >= kMemoLines) return "more than " + std::to_string(kMemoLines) + " lines";
      if (static_cast<int>(l.size()) > kMemoWidth)
        return "line " + std::to_string(row + 1) + " longer than " + std::to_string(kMemoWidth) +
               " characters";
      lines.replace(static_cast<std::size_t>(row * kMemoWidth), l.size(), l);
    }
    ++row;
    if (nl == std::string_view::npos) break;
    from = nl + 1;
  }
  std::memcpy(f.memo_text, lines.data(), lines.size());
  return "";
}

}  // namespace

// The memo counts as one more column, its index being f.column_count.
int column_count(const DataFile& f) { return f.column_count + (f.memo ? 1 : 0); }

std::string column_name(const DataFile& f, int c) {
  return c < f.column_count ? plain(f.columns[c].field.name) : f.memo;
}

int column_of(const DataFile& f, std::string_view name) {
  for (int c = 0; c < column_count(f); ++c) {
    std::string n = column_name(f, c);
    // The sizes are compared first, since strncasecmp over n.size() characters alone would accept
    // a longer name that merely starts with n.
    if (n.size() == name.size() && strncasecmp(n.data(), name.data(), n.size()) == 0) return c;
  }
  return -1;
}

// Appends to `out` without clearing it, which key_text() and parent_text() rely on. False means an
// empty date, with nothing appended.
bool value(const DataFile& f, int c, std::string& out) {
  if (c >= f.column_count) {
    std::string_view memo(f.memo_text, f.file->decl().memo_size);
    // Lines up to the last one holding text.
    int last = 0;
    for (int r = 0; r < kMemoLines; ++r)
      if (!trim_right(memo.substr(static_cast<std::size_t>(r * kMemoWidth), kMemoWidth)).empty())
        last = r + 1;
    // Blank rows between text are kept: text in rows 0 and 2 gives three lines, the middle one
    // empty.
    for (int r = 0; r < last; ++r) {
      if (r > 0) out += '\n';
      append_utf8(out,
                  trim_right(memo.substr(static_cast<std::size_t>(r * kMemoWidth), kMemoWidth)));
    }
    return true;
  }
  const ColumnDecl& col = f.columns[c];
  const unsigned char* p = base(f) + col.field.offset;
  if (col.field.type == store::FieldType::kLong) {
    std::int32_t v = long_at(p);
    if (col.rules & kRuleDate) {
      if (v == 0) return false;
      out += iso_date(v);
    } else {
      out += std::to_string(v);
    }
    return true;
  }
  append_utf8(out, trim_right({reinterpret_cast<const char*>(p), col.field.size}));
  return true;
}

// Returns the reason for a refusal, or "" when the value was stored. A null `in` counts as empty
// text.
std::string set_value(const DataFile& f, int c, const std::string* in) {
  static const std::string kNone;
  const std::string& text = in ? *in : kNone;
  if (c >= f.column_count) return set_memo(f, text);
  const ColumnDecl& col = f.columns[c];
  unsigned char* p = base(f) + col.field.offset;
  if (col.field.type == store::FieldType::kLong) {
    std::int32_t v = 0;
    if (!read_date(text, v)) return "not a date";
    if (v == 0 && (col.rules & kRuleRequired)) return "required";
    Long l(v);
    std::memcpy(p, l.b, 4);
    return "";
  }
  std::string cp;
  std::string why = to_cp437(text, cp);
  if (!why.empty()) return why;
  std::string_view v = trim_right(cp);
  if (col.rules & kRuleLeft)
    while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  if ((col.rules & kRuleYesNo) && v != "Y" && v != "N" && v != "y" && v != "n") return "not Y or N";
  if (v.size() > col.field.size)
    return "longer than " + std::to_string(col.field.size) + " characters";
  // Blanking the whole field first keeps the tail of a longer old value from showing behind a
  // shorter new one.
  std::memset(p, ' ', col.field.size);
  std::memcpy(p, v.data(), v.size());
  if (col.rules & kRuleUpper)
    for (std::size_t i = 0; i < v.size(); ++i)
      if (p[i] >= 'a' && p[i] <= 'z') p[i] = static_cast<unsigned char>(p[i] - 'a' + 'A');
  if ((col.rules & kRuleYesNo) && (p[0] == 'y' || p[0] == 'n'))
    p[0] = static_cast<unsigned char>(p[0] - 'a' + 'A');
  // Tested after the field was blanked, so this refusal, unlike those above, leaves the buffer
  // changed.
  if (v.empty() && (col.rules & kRuleRequired)) return "required";
  return "";
}

std::string key_text(const DataFile& f) {
  std::string out;
  for (int k : f.file->decl().key_fields) {
    if (!out.empty()) out += '/';
    value(f, k, out);
  }
  return out;
}

std::string key_bytes(const DataFile& f) {
  std::string out;
  for (int k : f.file->decl().key_fields) {
    const store::FieldDecl& fd = f.columns[k].field;
    if (fd.type == store::FieldType::kString) {
      out.append(reinterpret_cast<const char*>(base(f)) + fd.offset, fd.size);
      continue;
    }
    // Big-endian with the sign flipped: byte order is number order.
    auto u = static_cast<std::uint32_t>(long_at(base(f) + fd.offset)) ^ 0x80000000u;
    // High byte first: -1 becomes 7fffffff, 0 becomes 80000000 and 1 becomes 80000001, so they
    // compare in that order.
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((u >> shift) & 0xff);
  }
  return out;
}

// Raw field bytes, without the reordering of key_bytes(): good for telling equal keys, as the
// checker's map does, not for sorting.
std::string parent_key_bytes(const Reference& r) {
  std::string out;
  for (int i = 0; i < r.field_count; ++i) {
    const store::FieldDecl& fd = r.child->columns[r.fields[i]].field;
    out.append(reinterpret_cast<const char*>(base(*r.child)) + fd.offset, fd.size);
  }
  return out;
}

bool reference_applies(const Reference& r) {
  if (r.unless_blank < 0) return true;
  const store::FieldDecl& fd = r.child->columns[r.unless_blank].field;
  std::string_view v(reinterpret_cast<const char*>(base(*r.child)) + fd.offset, fd.size);
  return v.find_first_not_of(' ') != std::string_view::npos;
}

// The child's fields[i] goes to the parent's i-th key field, so both lists must run in the same
// order. The parent's size decides how much is copied. Other fields in the parent's buffer stay as
// they were.
void prime_parent(const Reference& r) {
  const auto& keys = r.parent->file->decl().key_fields;
  for (int i = 0; i < r.field_count; ++i) {
    const store::FieldDecl& to = r.parent->columns[keys[static_cast<std::size_t>(i)]].field;
    const store::FieldDecl& from = r.child->columns[r.fields[i]].field;
    std::memcpy(base(*r.parent) + to.offset, base(*r.child) + from.offset, to.size);
  }
}

int read_parent(const Reference& r) {
  prime_parent(r);
  return store::get_parent(*r.parent->file, store::Key{r.parent->file});
}

// Takes the values from the child, so it can name a parent that was not found.
std::string parent_text(const Reference& r) {
  std::string out = r.parent->name;
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (int k = 0; k < r.field_count; ++k) {
    out += k == 0 ? ' ' : '/';
    value(*r.child, r.fields[k], out);
  }
  return out;
}

}  // namespace cli
