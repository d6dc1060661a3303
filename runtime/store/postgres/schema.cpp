/*
 * Builds the SQL that makes, checks and fills a declared data file's PostgreSQL table, and
 * converts rows between record bytes and parameters or results. Table derives each piece of SQL
 * from its declaration, and create_statements() is the source for layout() and build(). Select
 * list, parameters, COPY lines and load() match by position alone, so a change of column order
 * must reach them together. make() saves the layout text that check() later compares literally,
 * which makes even the wording of the generated SQL part of the stored format.
 */
#include "runtime/store/postgres/schema.h"

#include <cctype>
#include <cstring>
#include <functional>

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
  // The cast keeps bytes above 0x7f from reaching std::tolower as negative numbers, for which its
  // behaviour is undefined.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The character whose code point is the byte: key order texts compare as
// the bytes do.
void append_code_point(std::string& out, unsigned char b) {
  if (b < 0x80) {
    out += static_cast<char>(b);
  } else {
    // Two bytes of UTF-8 cover every value up to 0xff: byte 0xe1 gives 0xc3 (0xc0 | 3) and 0xa1
    // (0x80 | 0x21).
    out += static_cast<char>(0xc0 | (b >> 6));
    out += static_cast<char>(0x80 | (b & 0x3f));
  }
}

// Narrows to 32 bits and copies bytewise, so the field in the record needs no alignment.
void write_long(unsigned char* p, std::int64_t v) {
  Long l(static_cast<std::int32_t>(v));
  std::memcpy(p, &l, sizeof l);
}

// Stored text: trailing blanks (and NULs, shown as blanks) left off.
std::string stored_text(const unsigned char* p, std::size_t n) {
  while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == 0)) --n;
  // A field of blanks alone becomes the empty string, the value key_present() takes for an empty
  // key part.
  return rt::cp437_to_utf8(std::string_view(reinterpret_cast<const char*>(p), n));
}

// Fills exactly n bytes: longer text is cut, shorter text is padded with blanks. Trailing NULs
// that stored_text() dropped therefore come back as blanks.
void load_text(std::string_view utf8, unsigned char* p, std::size_t n) {
  std::string bytes;
  rt::utf8_to_cp437(utf8, bytes);
  std::size_t k = std::min(bytes.size(), n);
  std::memcpy(p, bytes.data(), k);
  std::memset(p + k, ' ', n - k);
}

// A quote is doubled inside its quotes, so the value ' gives four quotes in a row.
std::string quote_literal(char v) { return v == '\'' ? "''''" : std::string("'") + v + "'"; }

// The order function's body: each glyph of a byte becomes the character
// whose code point is the byte. Neither text holds a quote (the quote is
// its own glyph), so it can stand between quotes.
std::string cp437_order_body() {
  // translate() pairs the two texts by position, so each glyph added to one needs its character
  // added to the other in the same step. Byte 0 is left out because a PostgreSQL text cannot hold
  // it.
  std::string from, to;
  for (int b = 1; b < 256; ++b) {
    char32_t g = rt::cp437_to_unicode(static_cast<std::uint8_t>(b));
    if (g == static_cast<char32_t>(b)) continue;
    from += rt::cp437_to_utf8(std::string(1, static_cast<char>(b)));
    append_code_point(to, static_cast<unsigned char>(b));
  }
  // rpad() restores the blanks stored_text() took off, so a short value compares as the full-width
  // field does. The server keeps this body verbatim as prosrc and check() compares it whole,
  // blanks at both ends included: any edit here makes existing databases a mismatch until the
  // function is renewed.
  return " SELECT pg_catalog.translate(pg_catalog.rpad($1, $2), '" + from + "', '" + to + "') ";
}

constexpr const char* kOrderFunction = "tarven.cp437_order(text,integer)";

// Serialises the programs that make tables of one database.
constexpr const char* kCreateLock = "SELECT pg_advisory_xact_lock(1413567062, 1)";

// Every function of the schema runs with this search path and the rights
// of its caller, whoever's search path calls it (open and check refuse any
// other; setup makes them so).
constexpr const char* kFunctionSettings = "{search_path=pg_catalog}";

// IMMUTABLE is required because the indexes call the function in their expressions. The SET clause
// is what gives the function the settings kFunctionSettings asks for, so the two must change
// together.
std::string order_function_sql() {
  return "CREATE OR REPLACE FUNCTION tarven.cp437_order(text, integer) RETURNS text LANGUAGE sql "
         "IMMUTABLE STRICT PARALLEL SAFE SET search_path = pg_catalog AS $body$" +
         cp437_order_body() + "$body$";
}

// The first object of the schema that is not as setup makes it: another
// role's, running with its owner's rights or settings of its own, or a
// trigger nobody made through the program. Extension members keep their
// own settings.
constexpr const char* kForeignObjects = R"(
WITH s AS (SELECT oid, nspowner FROM pg_namespace WHERE nspname = 'tarven'),
f AS (SELECT p.*, p.oid::regprocedure::text AS name, EXISTS (SELECT 1 FROM pg_depend d WHERE
        d.classid = 'pg_proc'::regclass AND d.objid = p.oid AND d.deptype = 'e') AS member
      FROM pg_proc p, s WHERE p.pronamespace = s.oid)
SELECT what FROM (
  SELECT 1 AS o, 'function ' || f.name || ' belongs to role ' || pg_get_userbyid(f.proowner) ||
    ', not to the owner of schema tarven (' || pg_get_userbyid(s.nspowner) || ')' AS what
    FROM f, s WHERE f.proowner <> s.nspowner
  UNION ALL
  SELECT 2, c.oid::regclass::text || ' belongs to role ' || pg_get_userbyid(c.relowner) ||
    ', not to the owner of schema tarven (' || pg_get_userbyid(s.nspowner) || ')'
    FROM pg_class c, s WHERE c.relnamespace = s.oid AND c.relowner <> s.nspowner
  UNION ALL
  SELECT 2, 'type ' || t.oid::regtype::text || ' belongs to role ' || pg_get_userbyid(t.typowner) ||
    ', not to the owner of schema tarven (' || pg_get_userbyid(s.nspowner) || ')'
    FROM pg_type t, s WHERE t.typnamespace = s.oid AND t.typowner <> s.nspowner
  UNION ALL
  SELECT 2, 'operator ' || o.oid::regoperator::text || ' belongs to role ' ||
    pg_get_userbyid(o.oprowner) || ', not to the owner of schema tarven (' ||
    pg_get_userbyid(s.nspowner) || ')'
    FROM pg_operator o, s WHERE o.oprnamespace = s.oid AND o.oprowner <> s.nspowner
  UNION ALL
  SELECT 3, 'function ' || f.name || ' runs with the rights of its owner' FROM f WHERE f.prosecdef
  UNION ALL
  SELECT 4, 'function ' || f.name || ' runs with settings ' || coalesce(f.proconfig::text, '{}') ||
    ', not {search_path=pg_catalog}' FROM f
    WHERE NOT f.member AND f.proconfig IS DISTINCT FROM $1::text[]
  UNION ALL
  SELECT 5, 'table ' || t.tgrelid::regclass::text || ' has a trigger ' || quote_ident(t.tgname)
    FROM pg_trigger t JOIN pg_class c ON c.oid = t.tgrelid, s
    WHERE c.relnamespace = s.oid AND NOT t.tgisinternal
) x ORDER BY o, what LIMIT 1)";

// Which role sets the register up, for a message about `what` (the role
// `refused` to make it, with the server's words; "" when it did not try):
// the schema's owner, or where there is no schema yet the database's.
std::string who_sets_up(pq::Connection& c, const std::string& what, const std::string& refused) {
  pq::Result r = c.exec(
      "SELECT current_user, (SELECT pg_get_userbyid(nspowner) FROM pg_namespace WHERE nspname = "
      "'tarven'), (SELECT pg_get_userbyid(datdba) FROM pg_database WHERE datname = "
      "current_database())");
  // In a transaction that an error has broken this query fails as well and only the server's words
  // come back; hence create() calls it after its transaction has ended.
  if (!r.ok() || r.rows() != 1) return refused;
  const std::string me(r.text(0, 0));
  const std::string setup = "run `tarven --database URL setup --operators ROLE` as role ";
  const std::string tried =
      refused.empty() ? "" : " and role " + me + " may not make it (" + refused + ")";
  // A null owner means that schema tarven does not exist. The message then speaks of the whole
  // register instead of `what`, and names the database's owner.
  if (r.null(0, 1))
    return "the register is not set up on this database" + tried + ": " + setup +
           std::string(r.text(0, 2)) +
           " (the database's owner) or another role that may create schemas in it";
  return what + tried + ": " + setup + std::string(r.text(0, 1)) + " (the owner of schema tarven)";
}

}  // namespace

// Runs body between BEGIN and COMMIT under the create lock, which the server frees when the
// transaction ends. The body must return nonzero for any statement that failed: the server answers
// COMMIT of a broken transaction with a completed ROLLBACK, which ok() accepts. It must not be
// called inside an open transaction, since its COMMIT would end that one.
int transaction(pq::Connection& c, const std::function<int()>& body) {
  pq::Result r = c.exec("BEGIN");
  if (r.ok()) r = c.exec(kCreateLock);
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

// Gives 0 when nothing foreign is found, else a code with the reason in `why`. The query sorts its
// findings by kind and then by text, so of several the same one is reported each time: owners
// first, then owner's rights, settings and triggers.
int foreign_object(pq::Connection& c, std::string& why) {
  pq::Result r = c.query(kForeignObjects, {std::string(kFunctionSettings)});
  if (!r.ok()) {
    why = r.message();
    return r.sqlstate() == "42501" ? kAccessDenied : kReadFailed;
  }
  if (r.rows() == 0) return 0;
  why = std::string(r.text(0, 0));
  return kMismatch;
}

Table::Table(const FileDecl& decl) : decl_(decl), name_(lower(decl.name)) {}

// The part after the first colon, in lower case: "CUS:CITY" gives "city", and a name without a
// colon is used whole.
std::string Table::column(int field) const {
  const char* n = decl_.fields[static_cast<std::size_t>(field)].name;
  const char* colon = std::strchr(n, ':');
  return lower(colon ? colon + 1 : n);
}

// A field that is not a string has two columns: a date generated for display and the integer it
// comes from. Reads and writes must use the integer, because the server refuses values for a
// generated column and the date is null for some numbers.
std::string Table::stored_column(int field) const {
  return decl_.fields[static_cast<std::size_t>(field)].type == FieldType::kString
             ? column(field)
             : column(field) + "_day";
}

// A query can use the indexes for its order only if it spells the same expression as they do, the
// size included, so take it from here and do not write it out again.
std::string Table::order_expression(int field) const {
  const FieldDecl& f = decl_.fields[static_cast<std::size_t>(field)];
  if (f.type == FieldType::kString)
    return "tarven.cp437_order(" + column(field) + ", " + std::to_string(f.size) + ")";
  return stored_column(field);
}

// For a 30-byte string `name` and a day field `born` this is "tarven.cp437_order(name, 30),
// born_day". Descending puts DESC on every part, the exact reverse, so the same index serves when
// read backwards.
std::string Table::key_order(bool descending) const {
  std::string out;
  for (int k : decl_.key_fields)
    out += (out.empty() ? "" : ", ") + order_expression(k) + (descending ? " DESC" : "");
  return out;
}

// True for a row with at least one key part that is not blank or zero. The indexes are limited to
// such rows, so any number of records with an empty key can exist beside the unique index. A query
// must state this condition too before the server can use those indexes, and add_key_params() must
// agree with it on what an empty key is.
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

// The value is written as a literal because an index predicate cannot take a parameter.
std::string Table::filter_condition(int filter) const {
  const FilterDecl& fl = decl_.filters[static_cast<std::size_t>(filter)];
  return column(fl.field) + " = " + quote_literal(fl.value);
}

// The key's index comes first, then one for each filter in declared order. Name i belongs to
// statement i + 1 of create_statements(), a pairing that build() relies on.
std::vector<std::string> Table::index_names() const {
  std::vector<std::string> out{name_ + "_key"};
  for (const FilterDecl& fl : decl_.filters) out.push_back(name_ + "_" + lower(fl.name));
  return out;
}

// Gives the table first, then its indexes in the order of index_names(). The statements need
// schema tarven, the sequence tarven.version and the order function to exist already.
std::vector<std::string> Table::create_statements() const {
  std::string cols = "recno integer PRIMARY KEY";
  for (int i = 0; i < static_cast<int>(decl_.fields.size()); ++i) {
    const FieldDecl& f = decl_.fields[static_cast<std::size_t>(i)];
    const std::string c = column(i), day = stored_column(i);
    // Day 4 shows as 1801-01-01. Day 0 and numbers outside kDayRange show as null, while the
    // integer column keeps the number; without the range test the date arithmetic would fail and
    // the row would be refused. COLLATE "C" makes texts compare by code point, whatever the
    // database's locale.
    cols += ", " + c +
            (f.type == FieldType::kString
                 ? " varchar(" + std::to_string(f.size) + ") COLLATE \"C\" NOT NULL DEFAULT ''"
                 : " date GENERATED ALWAYS AS (CASE WHEN " + day + " <> 0 AND " + day +
                       " BETWEEN " + kDayRange + " THEN " + kDayZero + " + " + day +
                       " END) STORED, " + day + " integer NOT NULL DEFAULT 0");
  }
  if (decl_.memo_size > 0) cols += ", memo text COLLATE \"C\" NOT NULL DEFAULT ''";
  // The default acts on inserts that leave the column out; an update has to set a new version
  // itself.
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

// Stored when the table is made and compared character by character on each check, so even a
// changed blank in create_statements() turns existing tables into another layout.
std::string Table::layout() const {
  std::string out;
  for (const std::string& s : create_statements()) out += s + ";\n";
  return out;
}

// Spelled as the server's format_type() spells types ("character varying(30)", not "varchar(30)")
// and in column order. It describes the table as it is now, and so shows a column altered after
// the layout text was saved.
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

// load() reads by these positions: recno 0, version 1, the fields from 2 and the memo last.
std::string Table::select_list() const {
  std::string out = "recno, version";
  for (int i = 0; i < static_cast<int>(decl_.fields.size()); ++i) out += ", " + stored_column(i);
  if (decl_.memo_size > 0) out += ", memo";
  return out;
}

// The memo counts as one more field, so this equals the number of parameters add_field_params()
// appends.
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

// With first = 2 and three fields: "$2, $3, $4". `first` must be one more than the number of
// parameters already in the list when add_field_params() is called.
std::string Table::field_values(int first) const {
  std::string out;
  for (int i = 0; i < field_count(); ++i) out += (i ? ", $" : "$") + std::to_string(first + i);
  return out;
}

// With first = 3, a string `name` and a day field `born`: "name = $3, born_day = $4".
std::string Table::field_assignments(int first) const {
  std::string out;
  for (int i = 0; i < field_count(); ++i)
    out += (i ? ", " : "") +
           (i < static_cast<int>(decl_.fields.size()) ? stored_column(i) : std::string("memo")) +
           " = $" + std::to_string(first + i);
  return out;
}

// Appends to `out`, so parameters of the caller's own may stand before the fields. A null memo is
// stored as empty text, as the column allows no NULL.
void Table::add_field_params(const unsigned char* record, const unsigned char* memo,
                             std::vector<pq::Param>& out) const {
  for (const FieldDecl& f : decl_.fields) {
    const unsigned char* p = record + f.offset;
    out.emplace_back(f.type == FieldType::kString ? stored_text(p, f.size)
                                                  : std::to_string(long_at(p)));
  }
  if (decl_.memo_size > 0) out.emplace_back(memo ? stored_text(memo, decl_.memo_size) : "");
}

// Computes on this side what order_expression() gives on the server, so the parameters compare
// directly with the index. An 4-byte field holding "AB" gives "AB" and two blanks, untrimmed, as
// rpad() does there. The result is false for an empty key, which no index holds; the parameters
// are appended even then.
bool Table::add_key_params(const unsigned char* record, std::vector<pq::Param>& out) const {
  bool null = true;
  for (int k : decl_.key_fields) {
    const FieldDecl& f = decl_.fields[static_cast<std::size_t>(k)];
    const unsigned char* p = record + f.offset;
    if (f.type == FieldType::kString) {
      std::string t;
      for (std::size_t j = 0; j < f.size; ++j) {
        // A NUL counts as a blank here because stored_text() drops trailing NULs and rpad() puts
        // blanks in their place.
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

// Expects a row fetched with select_list(). `memo` may be null: the memo is the last column, so
// leaving it unread shifts nothing.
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

// Writes recno, the fields and the memo but no version, so the COPY statement must name its
// columns without it and let the default fill it in.
void Table::add_copy_line(std::int64_t recno, const unsigned char* record,
                          const unsigned char* memo, std::string& out) const {
  // COPY's own characters as its escapes.
  auto escaped = [&out](const std::string& v) {
    // A raw tab or newline would split the row. Doubling the backslash also keeps a stored \N from
    // being read as NULL; an empty text stays an empty string, since COPY's text format marks NULL
    // only by \N.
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

namespace {
// Moves the table's sequence past every number a row uses or the free list
// names (rows another tool inserted); $1 the table's name.
std::string sequence_past_used(const Table& t) {
  // Moves the sequence only forward. With 41 as the highest number, a new sequence (last_value 1,
  // not yet called) is set to 41 and next gives 42; one that already gave out 41 would need m >=
  // 42 and stays. For an empty table m is 0, the condition fails and setval() is not called with a
  // number below the sequence's minimum.
  const std::string seq = t.recno_sequence();
  return "SELECT setval('" + seq +
         "', m) FROM (SELECT greatest((SELECT coalesce(max(recno), 0) FROM " + t.qualified() +
         "), (SELECT coalesce(max(recno), 0) FROM tarven.deleted WHERE name = $1)) AS m) x, " +
         seq + " s WHERE m >= s.last_value + CASE WHEN s.is_called THEN 1 ELSE 0 END";
}
}  // namespace

// True when the table has its sequence, made here if need be; false sends the caller to the
// allocation without one. Failure to move an existing sequence does not change the answer.
bool recno_sequence(pq::Connection& c, const Table& t, std::int32_t oid) {
  const std::string seq = t.recno_sequence();
  pq::Result r = c.query(
      "SELECT to_regclass($1) IS NOT NULL, to_regclass($1) IS NOT NULL AND "
      "has_sequence_privilege($1, 'UPDATE')",
      {seq});
  if (!r.ok()) return false;
  const std::string past = sequence_past_used(t);
  if (r.text(0, 0) == "t") {
    // Rows another tool inserted: a role that may not move it keeps it.
    if (r.text(0, 1) == "t") c.query(past, {t.name()});
    return true;
  }
  int code = transaction(c, [&]() -> int {
    // IF NOT EXISTS covers a program that made the sequence after the query above and before the
    // lock was granted. OWNED BY has the server drop it along with the table.
    const std::string make =
        "CREATE SEQUENCE IF NOT EXISTS " + seq + " OWNED BY " + t.qualified() + ".recno";
    pq::Result x = c.exec(kCreateLock);
    // Record number 0 of the table is the lock of the allocation without a sequence. Waiting for
    // it lets such transactions commit first, so the highest number read afterwards includes their
    // rows.
    if (x.ok()) x = c.query("SELECT pg_advisory_xact_lock($1, 0)", {std::to_string(oid)});
    if (x.ok()) x = c.exec(make.c_str());
    if (x.ok()) x = c.query(past, {t.name()});
    return x.ok() ? 0 : write_code(x);
  });
  return code == 0;
}

// Maps the server's SQLSTATE to the store's code. All of class 53 counts as a full disk, other
// exhausted resources included. A broken connection has no SQLSTATE and falls through to
// kWriteFailed.
int write_code(const pq::Result& r) {
  const std::string st = r.sqlstate();
  if (st == "42501") return kAccessDenied;
  if (st == "23505") return kDuplicate;
  if (st.starts_with("53")) return kDiskFull;
  if (st == "25006") return kReadOnly;
  // A lock wait past lock_timeout, or the loser of a deadlock: another
  // program has the row; nothing was written and a retry may pass.
  if (st == "55P03" || st == "40P01") return kInUse;
  return kWriteFailed;
}

// Goes from the general to the particular: the table exists, the schema's objects are as setup
// makes them, the role may read the table, the layout matches, the indexes are there. kRebuild
// therefore means that only indexes are missing, which build() can make; `why` stays empty for it.
int check(pq::Connection& c, const Table& t, std::string* why) {
  std::string said;
  // A caller that wants no reason may pass null; the local string then takes it, so the code below
  // can write without asking.
  if (!why) why = &said;
  why->clear();
  pq::Result r = c.query(
      "SELECT to_regclass($1) IS NOT NULL, to_regclass('tarven.layout') IS NOT NULL AND "
      "to_regclass('tarven.deleted') IS NOT NULL AND to_regclass('tarven.version') IS NOT NULL, "
      "(SELECT prosrc FROM pg_proc WHERE oid = to_regprocedure($2))",
      {t.qualified(), std::string(kOrderFunction)});
  if (!r.ok() || r.rows() != 1) {
    *why = r.message();
    return r.sqlstate() == "42501" ? kAccessDenied : kReadFailed;
  }
  if (r.text(0, 0) != "t") {
    *why = missing_table(c, t);
    return kFileNotFound;
  }
  // Comes before the table is read, so nothing of the schema is used until owners, function
  // settings and triggers have been looked at.
  if (int code = foreign_object(c, *why)) return code;
  if (r.text(0, 1) != "t" || r.null(0, 2) || r.text(0, 2) != cp437_order_body()) {
    *why = "the schema's own tables, sequence or order function are missing or differ";
    return kMismatch;
  }
  // A table this role may not read is refused now, in the server's words,
  // rather than at the first read, which would end the program.
  r = c.exec(("SELECT 1 FROM " + t.qualified() + " LIMIT 0").c_str());
  if (!r.ok()) {
    *why = r.message();
    return r.sqlstate() == "42501" ? kAccessDenied : kReadFailed;
  }
  r = c.query(
      "SELECT (SELECT value FROM tarven.layout WHERE name = $1), (SELECT string_agg(attname || "
      "' ' || format_type(atttypid, atttypmod), E'\\n' ORDER BY attnum) FROM pg_attribute WHERE "
      "attrelid = to_regclass($2) AND attnum > 0 AND NOT attisdropped), (SELECT "
      "string_agg(indexname, ' ') FROM pg_indexes WHERE schemaname = 'tarven' AND tablename = $1)",
      {t.name(), t.qualified()});
  if (!r.ok() || r.rows() != 1) {
    *why = r.message();
    return r.sqlstate() == "42501" ? kAccessDenied : kReadFailed;
  }
  // A null value means that tarven.layout has no row for the table. The saved text shows what it
  // was made as, the column list what it is now, and both must match.
  if (r.null(0, 0) || r.text(0, 0) != t.layout() || r.text(0, 1) != t.expected_columns()) {
    *why = "table " + t.qualified() + " is of another layout";
    return kMismatch;
  }
  // Blanks around the list and around each name make whole names match: "a_key" would otherwise be
  // found inside "extra_key".
  const std::string indexes = " " + std::string(r.text(0, 2)) + " ";
  for (const std::string& n : t.index_names())
    if (indexes.find(" " + n + " ") == std::string::npos) return kRebuild;
  return 0;
}

// Replaces the order function only if the current role owns it and its body, settings or rights
// differ. Otherwise, and when the function is missing or cannot be looked up, it returns 0 and
// leaves the verdict to check().
int renew(pq::Connection& c) {
  pq::Result r = c.query(
      "SELECT p.proowner = (SELECT oid FROM pg_roles WHERE rolname = current_user) AND "
      "(p.prosrc IS DISTINCT FROM $2 OR p.proconfig IS DISTINCT FROM $3::text[] OR p.prosecdef) "
      "FROM pg_proc p WHERE p.oid = to_regprocedure($1)",
      {std::string(kOrderFunction), cp437_order_body(), std::string(kFunctionSettings)});
  if (!r.ok() || r.rows() != 1 || r.text(0, 0) != "t") return 0;
  return transaction(c, [&] {
    pq::Result made = c.exec(order_function_sql().c_str());
    return made.ok() ? 0 : write_code(made);
  });
}

// Makes what is missing and stops at the first failure. Run it inside transaction(): the lock
// keeps two programs from making the same object, and a rollback removes a half-made schema.
// `made` is filled before the commit, so its names hold only once that has succeeded.
int make(pq::Connection& c, const Table& t, bool renew, std::vector<std::string>& made,
         std::string& failure) {
  const auto failed = [&failure](const pq::Result& r) {
    failure = r.message();
    return write_code(r);
  };
  pq::Result r = c.query(
      "SELECT to_regnamespace('tarven') IS NULL, to_regclass('tarven.layout') IS NULL, "
      "to_regclass('tarven.deleted') IS NULL, to_regclass('tarven.version') IS NULL, "
      "(SELECT p.prosrc IS DISTINCT FROM $3 OR p.proconfig IS DISTINCT FROM $4::text[] OR "
      "p.prosecdef FROM "
      "pg_proc p WHERE p.oid = to_regprocedure($2)), to_regclass($1) IS NULL",
      {t.qualified(), std::string(kOrderFunction), cp437_order_body(),
       std::string(kFunctionSettings)});
  if (!r.ok()) return failed(r);
  struct Step {
    bool needed;
    std::string sql, what;
  };
  // No row for the function gives null, which is how a missing one is told from an old one. The
  // query needs IS DISTINCT FROM for this: proconfig is null for a function without settings, and
  // <> would turn that into null as well.
  const bool no_function = r.null(0, 4), old_function = !no_function && r.text(0, 4) == "t";
  // The order matters: the schema holds the rest, a table's version column has
  // nextval('tarven.version') as its default, and its indexes call the order function.
  const Step steps[] = {
      {r.text(0, 0) == "t", "CREATE SCHEMA tarven", "schema tarven"},
      {r.text(0, 1) == "t",
       "CREATE TABLE tarven.layout(name text PRIMARY KEY, value text NOT NULL)",
       "table tarven.layout"},
      {r.text(0, 2) == "t",
       "CREATE TABLE tarven.deleted(name text, recno integer, PRIMARY KEY (name, recno))",
       "table tarven.deleted"},
      {r.text(0, 3) == "t", "CREATE SEQUENCE tarven.version", "sequence tarven.version"},
      {no_function || (renew && old_function), order_function_sql(),
       std::string("function ") + kOrderFunction + (no_function ? "" : " (brought up to date)")},
  };
  const bool need_table = r.text(0, 5) == "t";
  for (const Step& st : steps) {
    if (!st.needed) continue;
    r = c.exec(st.sql.c_str());
    if (!r.ok()) return failed(r);
    made.push_back(st.what);
  }
  if (need_table) {  // else made by another program meanwhile, or there
    for (const std::string& sql : t.create_statements()) {
      r = c.exec(sql.c_str());
      if (!r.ok()) return failed(r);
    }
    // Saved in the same transaction as the table, so other programs see both or neither.
    r = c.query("INSERT INTO tarven.layout(name, value) VALUES($1, $2)", {t.name(), t.layout()});
    if (!r.ok()) return failed(r);
    made.push_back("table " + t.qualified());
  }
  // Its record numbers (a table of an earlier program gets them too, past
  // every number it uses).
  // (A table of another layout, without the column, is left for check to
  // refuse.)
  const std::string seq = t.recno_sequence();
  r = c.query(
      "SELECT to_regclass($1) IS NULL AND EXISTS (SELECT 1 FROM pg_attribute WHERE attrelid = "
      "to_regclass($2) AND attname = 'recno' AND NOT attisdropped)",
      {seq, t.qualified()});
  if (!r.ok()) return failed(r);
  if (r.text(0, 0) != "t") return 0;
  const std::string sql = "CREATE SEQUENCE " + seq + " OWNED BY " + t.qualified() + ".recno";
  r = c.exec(sql.c_str());
  if (r.ok()) r = c.query(sequence_past_used(t), {t.name()});
  if (!r.ok()) return failed(r);
  made.push_back("sequence " + seq);
  return 0;
}

// Passes renew as false, so an order function that differs is left as it is. `why` is filled only
// when the role lacks the right, and is emptied otherwise.
int create(pq::Connection& c, const Table& t, std::string* why) {
  std::string refused;
  int code = transaction(c, [&]() -> int {
    std::vector<std::string> made;
    return make(c, t, false, made, refused);
  });
  if (why)
    *why = code == kAccessDenied ? who_sets_up(c, "table " + t.qualified() + " is missing", refused)
                                 : "";
  return code;
}

std::string refused_build(pq::Connection& c, const Table& t, const std::string& refused) {
  return who_sets_up(c, "an index of table " + t.qualified() + " is missing", refused);
}

std::string missing_table(pq::Connection& c, const Table& t) {
  return who_sets_up(c, "table " + t.qualified() + " is missing", "");
}

// Skips indexes that exist, so it can be called again after a failure. Rows that share a key make
// the unique index fail, which comes back as kDuplicate.
int build(pq::Connection& c, const Table& t, std::vector<std::string>* made, std::string* failure) {
  const std::vector<std::string> names = t.index_names();
  const std::vector<std::string> sql = t.create_statements();
  for (std::size_t i = 0; i < names.size(); ++i) {
    pq::Result r = c.query("SELECT to_regclass($1) IS NULL", {"tarven." + names[i]});
    if (r.ok() && r.text(0, 0) != "t") continue;
    // The first statement is the CREATE TABLE, hence i + 1.
    if (r.ok()) r = c.exec(sql[i + 1].c_str());
    if (!r.ok()) {
      if (failure) *failure = r.message();
      return write_code(r);
    }
    if (made) made->push_back("index tarven." + names[i]);
  }
  return 0;
}

}  // namespace store::pg
