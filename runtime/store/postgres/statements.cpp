/*
 * Builds the SQL text of one table's statements from its declaration; nothing here touches the
 * server. PgTable::ready() prepares the whole list when the connection's generation has changed,
 * under the table's name, a dot and the name given here. PgTable then picks a statement by that
 * name and binds its parameters by position, so a name or a parameter order changed here must
 * change in table.cpp too.
 */
#include "runtime/store/postgres/statements.h"

#include "runtime/store/postgres/bulk.h"

namespace store::pg {

// The fixed statements come first, then the bulk ones, then the cursor's, which are multiplied out
// by filter and direction. With two filters the last loop makes (2 + 1) * 2 * 2 = 12 statements.
std::vector<std::pair<std::string, std::string>> table_statements(const Table& table) {
  const std::string t = table.qualified();
  const std::string list = table.select_list(), key = table.key_order();
  const int k = static_cast<int>(table.decl().key_fields.size());
  std::string key_params;
  // One placeholder per key field: two fields give "$1, $2".
  for (int i = 1; i <= k; ++i) key_params += (i > 1 ? ", $" : "$") + std::to_string(i);
  const std::string keyed = table.key_present() + " AND (" + key + ")";
  // The row limit is bound right after the key, as $3 for a key of two fields; "dup" has its
  // record number in that same place.
  const std::string limit = " LIMIT $" + std::to_string(k + 1);
  std::vector<std::pair<std::string, std::string>> all = {
      {"get", "SELECT " + list + " FROM " + t + " WHERE recno = $1"},
      {"get_key", "SELECT " + list + " FROM " + t + " WHERE " + keyed + " = (" + key_params + ")"},
      // A parent: its delete, or a change of its key, waits for this
      // transaction; changes of its other fields do not.
      {"get_key_parent", "SELECT " + list + " FROM " + t + " WHERE " + keyed + " = (" + key_params +
                             ") FOR KEY SHARE"},
      {"dup", "SELECT 1 FROM " + t + " WHERE " + keyed + " = (" + key_params + ") AND recno <> $" +
                  std::to_string(k + 1) + " LIMIT 1"},
      {"count", "SELECT count(*) FROM " + t},
      {"recno+", "SELECT " + list + " FROM " + t + " WHERE recno >= $1 ORDER BY recno LIMIT $2"},
      {"recno-",
       "SELECT " + list + " FROM " + t + " WHERE recno <= $1 ORDER BY recno DESC LIMIT $2"},
      {"add_lock", "SELECT pg_advisory_xact_lock($1, 0)"},
      // The lowest free number no row uses, else one past the highest.
      {"next_free",
       "SELECT coalesce((SELECT min(d.recno) FROM tarven.deleted d WHERE d.name = $1 "
       "AND NOT EXISTS (SELECT 1 FROM " +
           t + " r WHERE r.recno = d.recno)), (SELECT coalesce(max(recno), 0) + 1 FROM " + t +
           "))"},
      {"take_free", "DELETE FROM tarven.deleted WHERE name = $1 AND recno = $2"},
      {"free", "INSERT INTO tarven.deleted(name, recno) VALUES($1, $2) ON CONFLICT DO NOTHING"},
      {"is_free", "SELECT 1 FROM tarven.deleted WHERE name = $1 AND recno = $2"},
      {"free_live", "SELECT d.recno FROM tarven.deleted d JOIN " + t +
                        " r ON r.recno = d.recno WHERE d.name = $1 ORDER BY d.recno"},
      {"highest", "SELECT greatest((SELECT coalesce(max(recno), 0) FROM " + t +
                      "), (SELECT coalesce(max(recno), 0) FROM tarven.deleted WHERE name = $1))"},
      {"remove_above", "DELETE FROM " + t + " WHERE recno > $1"},
      {"free_above", "DELETE FROM tarven.deleted WHERE name = $1 AND recno > $2"},
      {"insert", "INSERT INTO " + t + "(recno, " + table.field_columns() + ") VALUES($1, " +
                     table.field_values(2) + ") ON CONFLICT DO NOTHING RETURNING version"},
      {"update", "UPDATE " + t + " SET " + table.field_assignments(3) +
                     ", version = nextval('tarven.version') WHERE recno = $1 AND version = $2 "
                     "RETURNING version"},
      {"delete", "DELETE FROM " + t + " WHERE recno = $1"},
      {"version", "SELECT version FROM " + t + " WHERE recno = $1"},
      {"lock", "SELECT 1 FROM " + t + " WHERE recno = $1 FOR UPDATE"},
  };
  for (auto& st : bulk_statements(table)) all.push_back(std::move(st));
  // Key order from a point or from an end, each way, under each filter.
  for (int f = -1; f < static_cast<int>(table.decl().filters.size()); ++f) {
    // Rows without a key are left out of key order, filtered or not.
    std::string where = table.key_present();
    if (f >= 0) where += " AND " + table.filter_condition(f);
    // No filter gives no suffix and filter 0 gives "/0", as request() in table.cpp spells them.
    const std::string suffix = f < 0 ? "" : "/" + std::to_string(f);
    for (int dir : {1, -1}) {
      const char* sign = dir > 0 ? "+" : "-";
      const std::string order = table.key_order(dir < 0);
      // The comparison keeps the ascending key list in both directions; only the operator and
      // ORDER BY turn round. The bound includes the point itself, so fetch() asks for one row more
      // and drops the point's row where the cursor excludes it.
      all.push_back({std::string("key") + sign + "from" + suffix,
                     "SELECT " + list + " FROM " + t + " WHERE " + where + " AND (" + key + ") " +
                         (dir > 0 ? ">=" : "<=") + " (" + key_params + ") ORDER BY " + order +
                         limit});
      // Without a point no key is bound, so the limit is $1 here.
      all.push_back({std::string("key") + sign + "all" + suffix,
                     "SELECT " + list + " FROM " + t + " WHERE " + where + " ORDER BY " + order +
                         " LIMIT $1"});
    }
  }
  return all;
}

}  // namespace store::pg
