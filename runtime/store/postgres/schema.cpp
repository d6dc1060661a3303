#include "runtime/store/postgres/schema.h"

#include <cctype>
#include <cstring>

#include "runtime/cp437.h"
#include "runtime/store/key.h"
#include "runtime/types.h"

namespace store::pg {
namespace {

// Day 0 of the day numbers.
constexpr const char* kDayZero = "date '1800-12-28'";
// The day numbers a date column can show (4713 BC to 5874897 AD).
constexpr const char* kDayRange = "-2378492 AND 2145104635";

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The character whose code point is the byte: key order texts compare as
// the bytes do.
void append_code_point(std::string& out, unsigned char b) {
  if (b < 0x80) {
    out += static_cast<char>(b);
  } else {
    out += static_cast<char>(0xc0 | (b >> 6));
    out += static_cast<char>(0x80 | (b & 0x3f));
  }
}

void write_long(unsigned char* p, std::int64_t v) {
  Long l(static_cast<std::int32_t>(v));
  std::memcpy(p, &l, sizeof l);
}

// Stored text: trailing blanks (and NULs, shown as blanks) left off.
std::string stored_text(const unsigned char* p, std::size_t n) {
  while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == 0)) --n;
  return rt::cp437_to_utf8(std::string_view(reinterpret_cast<const char*>(p), n));
}

void load_text(std::string_view utf8, unsigned char* p, std::size_t n) {
  std::string bytes;
  rt::utf8_to_cp437(utf8, bytes);
  std::size_t k = std::min(bytes.size(), n);
  std::memcpy(p, bytes.data(), k);
  std::memset(p + k, ' ', n - k);
}

std::string quote_literal(char v) { return v == '\'' ? "''''" : std::string("'") + v + "'"; }

// The order function's body: each glyph of a byte becomes the character
// whose code point is the byte. Neither text holds a quote (the quote is
// its own glyph), so it can stand between quotes.
std::string cp437_order_body() {
  std::string from, to;
  for (int b = 1; b < 256; ++b) {
    char32_t g = rt::cp437_to_unicode(static_cast<std::uint8_t>(b));
    if (g == static_cast<char32_t>(b)) continue;
    from += rt::cp437_to_utf8(std::string(1, static_cast<char>(b)));
    append_code_point(to, static_cast<unsigned char>(b));
  }
  return " SELECT translate(rpad($1, $2), '" + from + "', '" + to + "') ";
}

constexpr const char* kOrderFunction = "tarven.cp437_order(text,integer)";

// Serialises the programs that make tables of one database.
constexpr const char* kCreateLock = "SELECT pg_advisory_xact_lock(1413567062, 1)";

// Runs the statements in one transaction; 0 or write_code of the failure.
template <class Body>
int transaction(pq::Connection& c, Body body) {
  pq::Result r = c.exec("BEGIN");
  if (!r.ok()) return write_code(r);
  int code = body();
  if (code == 0) {
    r = c.exec("COMMIT");
    if (r.ok()) return 0;
    code = write_code(r);
  }
  c.exec("ROLLBACK");
  return code;
}

}  // namespace

Table::Table(const FileDecl& decl) : decl_(decl), name_(lower(decl.name)) {}

std::string Table::column(int field) const {
  const char* n = decl_.fields[static_cast<std::size_t>(field)].name;
  const char* colon = std::strchr(n, ':');
  return lower(colon ? colon + 1 : n);
}

std::string Table::stored_column(int field) const {
  return decl_.fields[static_cast<std::size_t>(field)].type == FieldType::kString
             ? column(field)
             : column(field) + "_day";
}

std::string Table::order_expression(int field) const {
  const FieldDecl& f = decl_.fields[static_cast<std::size_t>(field)];
  if (f.type == FieldType::kString)
    return "tarven.cp437_order(" + column(field) + ", " + std::to_string(f.size) + ")";
  return stored_column(field);
}

std::string Table::key_order(bool descending) const {
  std::string out;
  for (int k : decl_.key_fields)
    out += (out.empty() ? "" : ", ") + order_expression(k) + (descending ? " DESC" : "");
  return out;
}

std::string Table::key_present() const {
  std::string out;
  for (int k : decl_.key_fields) {
    out += out.empty() ? "(" : " OR ";
    if (decl_.fields[static_cast<std::size_t>(k)].type == FieldType::kString)
      out += column(k) + " <> ''";
    else
      out += stored_column(k) + " <> 0";
  }
  return out + ")";
}

std::string Table::filter_condition(int filter) const {
  const FilterDecl& fl = decl_.filters[static_cast<std::size_t>(filter)];
  return column(fl.field) + " = " + quote_literal(fl.value);
}

std::vector<std::string> Table::index_names() const {
  std::vector<std::string> out{name_ + "_key"};
  for (const FilterDecl& fl : decl_.filters) out.push_back(name_ + "_" + lower(fl.name));
  return out;
}

std::vector<std::string> Table::create_statements() const {
  std::string cols = "recno integer PRIMARY KEY";
  for (int i = 0; i < static_cast<int>(decl_.fields.size()); ++i) {
    const FieldDecl& f = decl_.fields[static_cast<std::size_t>(i)];
    const std::string c = column(i), day = stored_column(i);
    cols += ", " + c +
            (f.type == FieldType::kString
                 ? " varchar(" + std::to_string(f.size) + ") COLLATE \"C\" NOT NULL DEFAULT ''"
                 : " date GENERATED ALWAYS AS (CASE WHEN " + day + " <> 0 AND " + day +
                       " BETWEEN " + kDayRange + " THEN " + kDayZero + " + " + day +
                       " END) STORED, " + day + " integer NOT NULL DEFAULT 0");
  }
  if (decl_.memo_size > 0) cols += ", memo text COLLATE \"C\" NOT NULL DEFAULT ''";
  cols += ", version bigint NOT NULL DEFAULT nextval('tarven.version')";
  std::vector<std::string> out{"CREATE TABLE " + qualified() + "(" + cols + ")"};
  const std::vector<std::string> idx = index_names();
  out.push_back("CREATE UNIQUE INDEX " + idx[0] + " ON " + qualified() + "(" + key_order() +
                ") WHERE " + key_present());
  for (std::size_t i = 0; i < decl_.filters.size(); ++i)
    out.push_back("CREATE INDEX " + idx[i + 1] + " ON " + qualified() + "(" + key_order() +
                  ") WHERE " + key_present() + " AND " + filter_condition(static_cast<int>(i)));
  return out;
}

std::string Table::layout() const {
  std::string out;
  for (const std::string& s : create_statements()) out += s + ";\n";
  return out;
}

std::string Table::expected_columns() const {
  std::string out = "recno integer";
  for (int i = 0; i < static_cast<int>(decl_.fields.size()); ++i) {
    const FieldDecl& f = decl_.fields[static_cast<std::size_t>(i)];
    out += "\n" + column(i) +
           (f.type == FieldType::kString ? " character varying(" + std::to_string(f.size) + ")"
                                         : " date\n" + stored_column(i) + " integer");
  }
  if (decl_.memo_size > 0) out += "\nmemo text";
  return out + "\nversion bigint";
}

std::string Table::select_list() const {
  std::string out = "recno, version";
  for (int i = 0; i < static_cast<int>(decl_.fields.size()); ++i) out += ", " + stored_column(i);
  if (decl_.memo_size > 0) out += ", memo";
  return out;
}

int Table::field_count() const {
  return static_cast<int>(decl_.fields.size()) + (decl_.memo_size > 0 ? 1 : 0);
}

std::string Table::field_columns() const {
  std::string out;
  for (int i = 0; i < static_cast<int>(decl_.fields.size()); ++i)
    out += (i ? ", " : "") + stored_column(i);
  if (decl_.memo_size > 0) out += ", memo";
  return out;
}

std::string Table::field_values(int first) const {
  std::string out;
  for (int i = 0; i < field_count(); ++i) out += (i ? ", $" : "$") + std::to_string(first + i);
  return out;
}

std::string Table::field_assignments(int first) const {
  std::string out;
  for (int i = 0; i < field_count(); ++i)
    out += (i ? ", " : "") +
           (i < static_cast<int>(decl_.fields.size()) ? stored_column(i) : std::string("memo")) +
           " = $" + std::to_string(first + i);
  return out;
}

void Table::add_field_params(const unsigned char* record, const unsigned char* memo,
                             std::vector<pq::Param>& out) const {
  for (const FieldDecl& f : decl_.fields) {
    const unsigned char* p = record + f.offset;
    out.emplace_back(f.type == FieldType::kString ? stored_text(p, f.size)
                                                  : std::to_string(long_at(p)));
  }
  if (decl_.memo_size > 0) out.emplace_back(memo ? stored_text(memo, decl_.memo_size) : "");
}

bool Table::add_key_params(const unsigned char* record, std::vector<pq::Param>& out) const {
  bool null = true;
  for (int k : decl_.key_fields) {
    const FieldDecl& f = decl_.fields[static_cast<std::size_t>(k)];
    const unsigned char* p = record + f.offset;
    if (f.type == FieldType::kString) {
      std::string t;
      for (std::size_t j = 0; j < f.size; ++j) {
        append_code_point(t, p[j] == 0 ? ' ' : p[j]);
        if (p[j] != ' ' && p[j] != 0) null = false;
      }
      out.emplace_back(std::move(t));
    } else {
      std::int32_t v = long_at(p);
      if (v != 0) null = false;
      out.emplace_back(std::to_string(v));
    }
  }
  return !null;
}

void Table::load(const pq::Result& r, int row, unsigned char* record, unsigned char* memo,
                 std::int32_t& recno, std::int64_t& version) const {
  recno = static_cast<std::int32_t>(r.integer(row, 0));
  version = r.integer(row, 1);
  int col = 2;
  for (const FieldDecl& f : decl_.fields) {
    unsigned char* p = record + f.offset;
    if (f.type == FieldType::kString)
      load_text(r.text(row, col), p, f.size);
    else
      write_long(p, r.integer(row, col));
    ++col;
  }
  if (decl_.memo_size > 0 && memo) load_text(r.text(row, col), memo, decl_.memo_size);
}

// --- record numbers from a sequence (made at open, not in the layout) ---

std::string Table::recno_sequence() const { return "tarven." + name_ + "_recno"; }

void Table::add_copy_line(std::int64_t recno, const unsigned char* record,
                          const unsigned char* memo, std::string& out) const {
  // COPY's own characters as its escapes.
  auto escaped = [&out](const std::string& v) {
    for (char ch : v) {
      const char* e = ch == '\\'   ? "\\\\"
                      : ch == '\t' ? "\\t"
                      : ch == '\n' ? "\\n"
                      : ch == '\r' ? "\\r"
                                   : nullptr;
      if (e)
        out += e;
      else
        out += ch;
    }
  };
  out += std::to_string(recno);
  for (const FieldDecl& f : decl_.fields) {
    const unsigned char* p = record + f.offset;
    out += '\t';
    if (f.type == FieldType::kString)
      escaped(stored_text(p, f.size));
    else
      out += std::to_string(long_at(p));
  }
  if (decl_.memo_size > 0) {
    out += '\t';
    escaped(memo ? stored_text(memo, decl_.memo_size) : "");
  }
  out += '\n';
}

bool recno_sequence(pq::Connection& c, const Table& t, std::int32_t oid) {
  const std::string seq = t.recno_sequence();
  pq::Result r = c.query("SELECT to_regclass($1) IS NOT NULL", {seq});
  if (!r.ok()) return false;
  const std::string past =
      "SELECT setval('" + seq +
      "', m) FROM (SELECT greatest((SELECT coalesce(max(recno), 0) FROM " + t.qualified() +
      "), (SELECT coalesce(max(recno), 0) FROM tarven.deleted WHERE name = $1)) AS m) x, " + seq +
      " s WHERE m >= s.last_value + CASE WHEN s.is_called THEN 1 ELSE 0 END";
  if (r.text(0, 0) == "t") {
    // Rows another tool inserted: a role that may not move it keeps it.
    c.query(past, {t.name()});
    return true;
  }
  int code = transaction(c, [&]() -> int {
    const std::string make =
        "CREATE SEQUENCE IF NOT EXISTS " + seq + " OWNED BY " + t.qualified() + ".recno";
    pq::Result x = c.exec(kCreateLock);
    if (x.ok()) x = c.query("SELECT pg_advisory_xact_lock($1, 0)", {std::to_string(oid)});
    if (x.ok()) x = c.exec(make.c_str());
    if (x.ok()) x = c.query(past, {t.name()});
    return x.ok() ? 0 : write_code(x);
  });
  return code == 0;
}

int write_code(const pq::Result& r) {
  const std::string st = r.sqlstate();
  if (st == "42501") return kAccessDenied;
  if (st == "23505") return kDuplicate;
  if (st.starts_with("53")) return kDiskFull;
  if (st == "25006") return kReadOnly;
  return kWriteFailed;
}

int check(pq::Connection& c, const Table& t) {
  pq::Result r = c.query(
      "SELECT to_regclass($1) IS NOT NULL, to_regclass('tarven.layout') IS NOT NULL AND "
      "to_regclass('tarven.deleted') IS NOT NULL AND to_regclass('tarven.version') IS NOT NULL, "
      "(SELECT prosrc FROM pg_proc WHERE oid = to_regprocedure($2))",
      {t.qualified(), std::string(kOrderFunction)});
  if (!r.ok() || r.rows() != 1) return kReadFailed;
  if (r.text(0, 0) != "t") return kFileNotFound;
  if (r.text(0, 1) != "t" || r.null(0, 2) || r.text(0, 2) != cp437_order_body()) return kMismatch;
  r = c.query(
      "SELECT (SELECT value FROM tarven.layout WHERE name = $1), (SELECT string_agg(attname || "
      "' ' || format_type(atttypid, atttypmod), E'\\n' ORDER BY attnum) FROM pg_attribute WHERE "
      "attrelid = to_regclass($2) AND attnum > 0 AND NOT attisdropped), (SELECT "
      "string_agg(indexname, ' ') FROM pg_indexes WHERE schemaname = 'tarven' AND tablename = $1)",
      {t.name(), t.qualified()});
  if (!r.ok() || r.rows() != 1) return kReadFailed;
  if (r.null(0, 0) || r.text(0, 0) != t.layout() || r.text(0, 1) != t.expected_columns())
    return kMismatch;
  const std::string indexes = " " + std::string(r.text(0, 2)) + " ";
  for (const std::string& n : t.index_names())
    if (indexes.find(" " + n + " ") == std::string::npos) return kRebuild;
  return 0;
}

int create(pq::Connection& c, const Table& t) {
  return transaction(c, [&]() -> int {
    for (const char* sql : {kCreateLock, "CREATE SCHEMA IF NOT EXISTS tarven",
                            "CREATE TABLE IF NOT EXISTS tarven.layout(name text PRIMARY KEY, "
                            "value text NOT NULL)",
                            "CREATE TABLE IF NOT EXISTS tarven.deleted(name text, recno integer, "
                            "PRIMARY KEY (name, recno))",
                            "CREATE SEQUENCE IF NOT EXISTS tarven.version"}) {
      pq::Result r = c.exec(sql);
      if (!r.ok()) return write_code(r);
    }
    pq::Result r = c.query("SELECT to_regprocedure($1) IS NULL, to_regclass($2) IS NULL",
                           {std::string(kOrderFunction), t.qualified()});
    if (!r.ok()) return write_code(r);
    const bool need_function = r.text(0, 0) == "t";
    if (r.text(0, 1) != "t") return 0;  // made by another program meanwhile
    std::vector<std::string> sql;
    if (need_function)
      sql.push_back(
          "CREATE FUNCTION tarven.cp437_order(text, integer) RETURNS text LANGUAGE sql "
          "IMMUTABLE STRICT PARALLEL SAFE AS $body$" +
          cp437_order_body() + "$body$");
    for (std::string& s : t.create_statements()) sql.push_back(std::move(s));
    for (const std::string& s : sql) {
      r = c.exec(s.c_str());
      if (!r.ok()) return write_code(r);
    }
    r = c.query("INSERT INTO tarven.layout(name, value) VALUES($1, $2)", {t.name(), t.layout()});
    return r.ok() ? 0 : write_code(r);
  });
}

int build(pq::Connection& c, const Table& t) {
  const std::vector<std::string> names = t.index_names();
  const std::vector<std::string> sql = t.create_statements();
  for (std::size_t i = 0; i < names.size(); ++i) {
    pq::Result r = c.query("SELECT to_regclass($1) IS NULL", {"tarven." + names[i]});
    if (!r.ok()) return write_code(r);
    if (r.text(0, 0) != "t") continue;
    r = c.exec(sql[i + 1].c_str());
    if (!r.ok()) return write_code(r);
  }
  return 0;
}

}  // namespace store::pg
