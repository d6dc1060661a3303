/*
 * Builds the SQL texts and array parameters for work on many rows at once, and turns results back
 * into rows. A streamed query passes through one reused buffer: each result row is loaded into a
 * Row, its key is worked out from the record bytes, and a RowView pointing into that Row is handed
 * out. The view therefore lasts only until the next step. The rest is string building with no
 * state of its own, except the copy source, which remembers how far it has got.
 */
#include "runtime/store/postgres/bulk.h"

#include <algorithm>

#include "runtime/store/key.h"

namespace store::pg {
namespace {

using backend::RowView;

unsigned char* bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }
const unsigned char* bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

// The row as the seam sees it.
void view(const FileDecl& d, const Row& r, RowView& out) {
  // A row with a null key goes out with a null pointer and size 0, although r.key may still hold
  // the bytes key_of wrote.
  out.recno = r.recno;
  out.version = r.version;
  out.key = r.key_null ? nullptr : bytes(r.key);
  out.key_size = r.key_null ? 0 : r.key.size();
  out.data = bytes(r.record);
  out.data_size = r.record.size();
  out.memo = d.memo_size ? bytes(r.memo) : nullptr;
  out.memo_size = d.memo_size ? r.memo.size() : 0;
}

// Row `i` of a select_list() result.
void load_row(const Table& t, const pq::Result& r, int i, Row& row) {
  const FileDecl& d = t.decl();
  // Both buffers get their full size first, since load is given bare pointers into them.
  row.record.assign(d.record_size, ' ');
  row.memo.assign(d.memo_size, ' ');
  std::int32_t recno = 0;
  t.load(r, i, bytes(row.record), d.memo_size ? bytes(row.memo) : nullptr, recno, row.version);
  row.recno = recno;
  row.key_null = !key_of(d, bytes(row.record), row.key);
}

namespace {

// The rows of one query, streamed a row at a time (the server reads and
// sorts as for any query, in parallel where it may); with keyed_only the
// rows without a key are left out.
class Streamed final : public backend::Part {
 public:
  Streamed(pq::Connection& c, const Table& t, bool keyed_only)
      : c_(c), t_(t), keyed_only_(keyed_only) {}
  // A part dropped before its last row stops the query and reads off what is left, so that the
  // connection can take another statement.
  ~Streamed() override {
    if (!open_) return;
    c_.cancel();
    while (c_.next().exists()) {
    }
  }
  int step(RowView& row) override {
    if (!open_) return kNotAvailable;
    pq::Result r;
    // The loop ends on the first result that is not a row; r then carries the query's outcome,
    // which tells a normal end from a failure.
    while ((r = c_.next()).streamed_row()) {
      load_row(t_, r, 0, row_);
      if (keyed_only_ && row_.key_null) continue;
      view(t_.decl(), row_, row);
      return 0;
    }
    // From here on the destructor has nothing to cancel and further steps give kNotAvailable.
    open_ = false;
    const bool ok = r.ok();
    while (c_.next().exists()) {
    }
    return ok ? kNotAvailable : kReadFailed;
  }

 private:
  pq::Connection& c_;
  const Table& t_;
  const bool keyed_only_;
  Row row_;
  bool open_ = true;
};

}  // namespace

std::unique_ptr<backend::Part> streamed(pq::Connection& c, const Table& t, const std::string& sql,
                                        const std::vector<pq::Param>& params, bool keyed_only) {
  if (!c.stream(sql, params)) return nullptr;
  // The part keeps references to c and t, so both must outlive it.
  return std::make_unique<Streamed>(c, t, keyed_only);
}

std::string holding_query(const Table& t, const std::vector<int>& fields, bool memo) {
  std::string where;
  for (int f : fields) where += (where.empty() ? "" : " OR ") + t.text_column(f) + " ILIKE $1";
  if (memo && t.decl().memo_size > 0)
    where += (where.empty() ? "" : " OR ") + std::string("memo ILIKE $1");
  if (where.empty()) return "";
  return "SELECT " + t.select_list() + " FROM " + t.qualified() + " WHERE " + where;
}

// The pieces must occur in the given order with anything between them: "a_b" and "50%" give
// %a\_b%50\%%, and no pieces give "%", which matches any text.
std::string like_pattern(const std::vector<std::string>& pieces) {
  std::string pattern = "%";
  for (const std::string& p : pieces) {
    for (char ch : p) {
      if (ch == '%' || ch == '_' || ch == '\\') pattern += '\\';
      pattern += ch;
    }
    pattern += '%';
  }
  return pattern;
}

std::vector<std::pair<std::string, std::string>> bulk_statements(const Table& t) {
  const std::string table = t.qualified(), key = t.key_order(), seq = t.recno_sequence();
  const int k = static_cast<int>(t.decl().key_fields.size());
  std::vector<std::pair<std::string, std::string>> out = {
      {"next_number", "SELECT nextval('" + seq + "')"},
      {"next_numbers", "SELECT nextval('" + seq + "') FROM generate_series(1, $1::integer)"},
      {"remove_rows", "DELETE FROM " + table + " WHERE recno = ANY($1::integer[])"},
      {"unfree_rows", "DELETE FROM tarven.deleted WHERE name = $1 AND recno = ANY($2::integer[])"},
  };
  // Keys looked up in one go: component arrays, numbered from 1, each key
  // through the index (LATERAL ... LIMIT 1: never a hash join that
  // computes the order expressions of every row).
  std::string cols, args, on, lower, upper;
  // For a string and a long component (k = 2), args becomes "$1::text[], $2::integer[]", on "u.k1,
  // u.k2", lower "$1, $2" and upper "$3, $4". So any_between takes 2k parameters, the lower key's
  // components first.
  for (int i = 1; i <= k; ++i) {
    const FieldDecl& f = t.decl().fields[static_cast<std::size_t>(t.decl().key_fields[i - 1])];
    const std::string c = "k" + std::to_string(i), sep = i > 1 ? ", " : "";
    cols += c + ", ";
    args +=
        sep + "$" + std::to_string(i) + (f.type == FieldType::kString ? "::text[]" : "::integer[]");
    on += sep + "u." + c;
    lower += sep + "$" + std::to_string(i);
    upper += sep + "$" + std::to_string(k + i);
  }
  // The LATERAL parenthesis stays open so that the locking clause can go inside it. A key without
  // a row yields no result row, so callers match results by i, not by position.
  const std::string find = "SELECT u.i, r.recno FROM unnest(" + args + ") WITH ORDINALITY AS u(" +
                           cols + "i) CROSS JOIN LATERAL (SELECT recno FROM " + table + " WHERE " +
                           t.key_present() + " AND (" + key + ") = (" + on + ") LIMIT 1";
  out.emplace_back("find_keys", find + ") r");
  out.emplace_back("find_keys_lock", find + " FOR KEY SHARE) r");
  // Whether any keyed row lies between two keys (ORDER BY: through the index).
  out.emplace_back("any_between", "SELECT 1 FROM " + table + " WHERE " + t.key_present() +
                                      " AND (" + key + ") >= (" + lower + ") AND (" + key +
                                      ") <= (" + upper + ") ORDER BY " + key + " LIMIT 1");
  return out;
}

// A size above 1 means something follows the brace, so a comma is due; no numbers give "{}".
std::string integer_array(const std::vector<std::int64_t>& numbers) {
  std::string list = "{";
  for (std::int64_t n : numbers) list += (list.size() > 1 ? "," : "") + std::to_string(n);
  return list + "}";
}

std::vector<pq::Param> component_arrays(const std::vector<std::vector<pq::Param>>& keys,
                                        std::size_t k) {
  std::vector<std::string> arrays(k, "{");
  for (const std::vector<pq::Param>& one : keys)
    for (std::size_t c = 0; c < k; ++c) {
      // Each component is quoted, so commas, braces, blanks or the word NULL in it stay plain
      // text. Keys (A, 1) and (B, 2) become {"A","B"} and {"1","2"}. Every key needs at least k
      // components, none of them null, as each is dereferenced.
      std::string& a = arrays[c];
      a += a.size() > 1 ? ",\"" : "\"";
      for (char ch : *one[c]) {
        if (ch == '"' || ch == '\\') a += '\\';
        a += ch;
      }
      a += '"';
    }
  std::vector<pq::Param> out;
  out.reserve(arrays.size());
  for (std::string& a : arrays) out.emplace_back(a + "}");
  return out;
}

std::function<bool(std::string&)> copy_text(const Table& t, std::string raw,
                                            std::vector<std::int64_t> recnos) {
  // Pieces of 256 rows: the server starts on the first at once.
  return [&t, raw = std::move(raw), recnos = std::move(recnos),
          at = std::size_t{0}](std::string& out) mutable {
    // The closure owns raw and recnos but only refers to t, which must outlive it. Row n starts at
    // n * size in raw, its memo directly after its record.
    const FileDecl& d = t.decl();
    const std::size_t size = d.record_size + d.memo_size;
    for (const std::size_t end = std::min(at + 256, recnos.size()); at < end; ++at) {
      const auto* p = reinterpret_cast<const unsigned char*>(raw.data()) + at * size;
      t.add_copy_line(recnos[at], p, d.memo_size ? p + d.record_size : nullptr, out);
    }
    // False comes along with the last piece, not after it: 600 rows go out as 256, 256 and 88,
    // returning true, true, false.
    return at < recnos.size();
  };
}

}  // namespace store::pg
