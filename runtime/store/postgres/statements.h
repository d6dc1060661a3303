// The statements a table of the register is read and written with, each
// prepared once per connection under "<table>.<name>".
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "runtime/store/postgres/schema.h"

namespace store::pg {

// (name, text) of every statement of the table: reads by number and key,
// the cursor's in each order, way and filter, the writes, the free list,
// and the bulk operations (bulk.h). Every identifier comes from the
// program's declarations; data travels as parameters only.
std::vector<std::pair<std::string, std::string>> table_statements(const Table& table);

}  // namespace store::pg
