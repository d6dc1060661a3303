// The schema check of the SQLite files: what create makes (schema_sql) and
// whether an open file is exactly that, the signatures of its layout kept in
// its layout table.
#include <map>

#include "runtime/store/sqlite/sqlite.h"

namespace store::sqlite {

// The layout signature: everything a record's bytes and key depend on.
std::string layout_signature(const FileDecl& s) {
  std::string out =
      "file " + std::string(s.file_name) + "\nrecord " + std::to_string(s.record_size) + "\n";
  for (const FieldDecl& f : s.fields)
    out += std::string("field ") + f.name + (f.type == FieldType::kString ? " STRING " : " LONG ") +
           std::to_string(f.offset) + " " + std::to_string(f.size) + "\n";
  out += std::string("key ") + s.key_name;
  for (int k : s.key_fields) out += " " + std::to_string(k);
  out += "\nmemo " + std::to_string(s.memo_size) + "\n";
  return out;
}

std::string filter_signature(const FileDecl& s) {
  std::string out;
  for (const FilterDecl& f : s.filters)
    out += std::string("filter ") + f.name + " " + std::to_string(f.field) + " " +
           std::string(1, f.value) + "\n";
  return out;
}

// One value of the layout table, or nullopt-like empty + false.
static bool read_layout(sqlite3* db, const char* name, std::string& out, int& rc) {
  sqlite3_stmt* st = nullptr;
  rc = sqlite3_prepare_v2(db, "SELECT value FROM layout WHERE name = ?1", -1, &st, nullptr);
  if (rc != SQLITE_OK) return false;
  sqlite3_bind_text(st, 1, name, -1, SQLITE_STATIC);
  rc = sqlite3_step(st);
  bool found = rc == SQLITE_ROW;
  if (found) {
    const unsigned char* v = sqlite3_column_text(st, 0);
    out.assign(v ? reinterpret_cast<const char*>(v) : "",
               static_cast<std::size_t>(sqlite3_column_bytes(st, 0)));
    rc = SQLITE_OK;
  } else if (rc == SQLITE_DONE) {
    rc = SQLITE_OK;
  }
  sqlite3_finalize(st);
  return found;
}

// The records table as create makes it with the first `columns` filter
// columns (fewer: a file of a program with fewer filters; build adds the
// rest, which gives the same text as create).
std::string records_sql(const FileDecl& decl, std::size_t columns) {
  std::string sql =
      "CREATE TABLE records(recno INTEGER PRIMARY KEY, key BLOB, data BLOB NOT NULL, memo BLOB";
  for (std::size_t i = 0; i < columns; ++i) sql += ", " + quote_id(decl.filters[i].name) + " TEXT";
  return sql + ")";
}

// Every object of a data file, as create makes it.
std::string schema_sql(const FileDecl& decl) {
  std::string sql =
      "CREATE TABLE layout(name TEXT PRIMARY KEY, value TEXT NOT NULL);"
      "CREATE TABLE free_recno(recno INTEGER PRIMARY KEY);" +
      records_sql(decl, decl.filters.size()) + ";" + key_index_sql() + ";";
  for (std::size_t i = 0; i < decl.filters.size(); ++i)
    sql += filter_index_sql(decl, static_cast<int>(i)) + ";";
  return sql;
}

namespace {

struct SchemaRow {
  std::string type, table, sql;
  bool has_sql = false;
};

int read_schema(sqlite3* db, std::map<std::string, SchemaRow>& out) {
  return each_row(db, "SELECT type, name, tbl_name, sql FROM sqlite_master", [&](sqlite3_stmt* s) {
    out[column_text(s, 1)] = {column_text(s, 0), column_text(s, 2), column_text(s, 3),
                              sqlite3_column_type(s, 3) != SQLITE_NULL};
  });
}

// The schema create makes, read back from a scratch database so that it is
// exactly what SQLite stores (its own indexes included). Made once per
// declaration: declarations are program data and never change. Empty when
// the scratch database could not be made (then tried again next time).
const std::map<std::string, SchemaRow>& made_schema(const FileDecl& decl) {
  static std::map<const FileDecl*, std::map<std::string, SchemaRow>> made;
  std::map<std::string, SchemaRow>& out = made[&decl];
  if (!out.empty()) return out;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) ==
          SQLITE_OK &&
      exec_all(db, schema_sql(decl)) == SQLITE_OK && read_schema(db, out) != SQLITE_OK)
    out.clear();
  sqlite3_close(db);
  return out;
}

}  // namespace

// Checks an open connection against the declared layout, reading only: 0
// (key_ok: the key and filter indexes are present and current), or 27 and
// the codes of open_failure. Every object of the file must be one create
// makes, with the same text: anything else (a trigger, a view, another
// table, an index changed under a known name) could change what a write
// does. Only the key and filter indexes may be missing, and the newest
// filter columns; build makes them.
int check_layout(sqlite3* db, const FileDecl& decl, bool& key_ok) {
  int rc = SQLITE_OK;
  int app = pragma_int(db, "PRAGMA application_id", rc);
  if (rc != SQLITE_OK) return open_code(rc);
  int ver = pragma_int(db, "PRAGMA user_version", rc);
  if (rc != SQLITE_OK) return open_code(rc);
  if (app != kApplicationId || ver != kUserVersion) return kMismatch;
  std::string layout, filters, key_state;
  if (!read_layout(db, "layout", layout, rc))
    return rc == SQLITE_OK || (rc & 0xff) == SQLITE_ERROR ? kMismatch : open_code(rc);
  if (layout != layout_signature(decl)) return kMismatch;
  read_layout(db, "filters", filters, rc);
  if (rc != SQLITE_OK) return open_code(rc);
  read_layout(db, "key", key_state, rc);
  if (rc != SQLITE_OK) return open_code(rc);
  std::map<std::string, SchemaRow> found;
  rc = read_schema(db, found);
  if (rc != SQLITE_OK) return open_code(rc);
  const std::map<std::string, SchemaRow>& want = made_schema(decl);
  if (want.empty()) return kMismatch;
  key_ok = key_state == "current" && filters == filter_signature(decl);
  for (const auto& [name, row] : found) {
    auto w = want.find(name);
    if (w == want.end() || w->second.type != row.type || w->second.table != row.table ||
        w->second.has_sql != row.has_sql)
      return kMismatch;
    if (row.sql == w->second.sql) continue;
    if (name != "records") return kMismatch;
    std::size_t columns = 0;
    while (columns < decl.filters.size() && row.sql != records_sql(decl, columns)) ++columns;
    if (columns == decl.filters.size()) return kMismatch;
    key_ok = false;
  }
  for (const auto& [name, row] : want) {
    if (found.count(name)) continue;
    if (row.type != "index" || !row.has_sql) return kMismatch;
    key_ok = false;
  }
  return 0;
}

}  // namespace store::sqlite
