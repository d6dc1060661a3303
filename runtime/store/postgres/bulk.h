// Many rows at once on a server table, for the table's bulk operations
// (table.cpp): rows streamed from one query, the texts of the statements
// that look keys up, filter a search and number and copy rows in.
// Internal to postgres/.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runtime/store/backend.h"
#include "runtime/store/postgres/pq.h"
#include "runtime/store/postgres/schema.h"

namespace store::pg {

// A row as the program holds it, and its key (key.h) as the seam gives it.
struct Row {
  std::int64_t recno = 0;
  std::int64_t version = 0;
  std::string record, memo, key;
  bool key_null = true;
};

// The row as the seam sees it (pointers into r).
void view(const FileDecl& d, const Row& r, backend::RowView& out);
// Row `i` of a select_list() result.
void load_row(const Table& t, const pq::Result& r, int i, Row& row);

// The rows of one query of select_list() columns, streamed a row at a time
// (the server reads and sorts as for any query, in parallel where it may);
// with keyed_only the rows without a key are left out. Nothing else may
// use the connection until the part has given its last row or is gone.
// nullptr when the query could not be sent.
std::unique_ptr<backend::Part> streamed(pq::Connection& c, const Table& t, const std::string& sql,
                                        const std::vector<pq::Param>& params, bool keyed_only);

// A search's prefilter: the rows in which one of the string fields, or the
// memo, is ILIKE $1; "" when there is neither.
std::string holding_query(const Table& t, const std::vector<int>& fields, bool memo);
// "%piece%piece%" with LIKE's own characters escaped.
std::string like_pattern(const std::vector<std::string>& pieces);

// The statements of the bulk operations, prepared with the table's others
// (name, text): next_number(s), remove_rows / unfree_rows, find_keys
// (with _lock: FOR KEY SHARE) and any_between.
std::vector<std::pair<std::string, std::string>> bulk_statements(const Table& t);
// "{1,2,3}".
std::string integer_array(const std::vector<std::int64_t>& numbers);
// The keys' order-expression parameters (one list a key, k components
// each) as k array literals, one a component: find_keys' parameters.
std::vector<pq::Param> component_arrays(const std::vector<std::vector<pq::Param>>& keys,
                                        std::size_t k);
// COPY's text of the rows (record and memo bytes each, in `raw`) in their
// numbers, a piece of a few hundred rows a call (pq::Connection::copy_in).
std::function<bool(std::string&)> copy_text(const Table& t, std::string raw,
                                            std::vector<std::int64_t> recnos);

}  // namespace store::pg
