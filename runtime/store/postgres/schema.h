// A data file as a table of the schema `tarven`: one typed column per field,
// named as the dictionary names it in lower case, plus `recno` and
// `version`; readable by any PostgreSQL tool.
//
//   tarven.<file>(recno integer PRIMARY KEY,
//                 <string field> varchar(width) COLLATE "C" NOT NULL
//                                  (trailing blanks trimmed, UTF-8),
//                 <long field>   date, NULL for day 0 (the dictionary's only
//                                  LONG fields are day numbers): generated
//                                  from <long field>_day integer, the day
//                                  number as the program keeps it (a date
//                                  column cannot hold every LONG),
//                 [memo text NOT NULL (trimmed)],
//                 version bigint NOT NULL: from the sequence
//                                  tarven.version at every write, so that a
//                                  version never comes back, not even for
//                                  a new record in a reused number)
//   <file>_key:  UNIQUE over the key's order expressions, partial: a record
//                whose components are all blank or 0 is kept but unkeyed
//   <file>_<filter>: the same expressions, restricted to the filter's value
//   tarven.layout(name PRIMARY KEY, value): per table the statements that
//                made it; open refuses a table whose recorded layout or
//                columns differ from the program's
//   tarven.deleted(name, recno): the free record numbers of each table
//                (for the store's undo; reused only without the sequence)
//   tarven.<file>_recno: the table's record numbers, a sequence owned by
//                its recno, made at open when missing (not in the layout)
//   tarven.cp437_order(text, width): a string component in the byte order
//                of code page 437, blank padded to its width, so that key
//                order is exactly the data files' order; like every
//                function of the schema made with SET search_path =
//                pg_catalog and naming what it calls by schema
//
// Everything in the schema belongs to the schema's owner (the role that
// ran setup, or made the tables at start-up); open and check refuse any
// object that does not (foreign_object).
//
// Every identifier and literal in the statements comes from the program's
// own declarations; record data only ever travels as parameters.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runtime/store/postgres/pq.h"
#include "runtime/store/store.h"

namespace store::pg {

class Table {
 public:
  explicit Table(const FileDecl& decl);

  const FileDecl& decl() const { return decl_; }
  // "agency"; qualified: "tarven.agency".
  const std::string& name() const { return name_; }
  std::string qualified() const { return "tarven." + name_; }

  // The statements that make the table and its indexes, in order.
  std::vector<std::string> create_statements() const;
  // What tarven.layout records for the table.
  std::string layout() const;
  // The catalog's view of the columns ("name type width" lines), as
  // columns_query() gives them for a table of this layout.
  std::string expected_columns() const;
  // Index names that must exist for the key and the filters.
  std::vector<std::string> index_names() const;

  // Columns in the order load() reads them: recno, version, the fields
  // (dates as day numbers), the memo.
  std::string select_list() const;
  // The key's order expressions, most significant first, "a, b, c"; for an
  // ORDER BY backwards each with DESC.
  std::string key_order(bool descending = false) const;
  // True for rows with a key entry (the partial index's condition).
  std::string key_present() const;
  // A filter's condition (index into decl().filters).
  std::string filter_condition(int filter) const;
  // Column names of the fields (and memo) in declaration order, "a, b, c";
  // with placeholders from $first in the same order.
  std::string field_columns() const;
  std::string field_values(int first) const;
  // "a = $first, b = $first+1, ..." in the same order.
  std::string field_assignments(int first) const;
  int field_count() const;  // fields, plus 1 with a memo

  // --- record numbers from a sequence, bulk rows, the search's filter ---
  // The column of a string field (an index into decl().fields).
  std::string text_column(int field) const { return column(field); }
  // "tarven.agency_recno": the table's record numbers (owned by its recno).
  std::string recno_sequence() const;
  // The buffer's fields (and memo) as one line of COPY's text format, in
  // field_columns() order, after `recno` and a tab.
  void add_copy_line(std::int64_t recno, const unsigned char* record, const unsigned char* memo,
                     std::string& out) const;

  // The buffer's fields (and memo) as parameters, in field_columns() order.
  void add_field_params(const unsigned char* record, const unsigned char* memo,
                        std::vector<pq::Param>& out) const;
  // The buffer's key in the order expressions' form, one parameter a
  // component; false when the key is null.
  bool add_key_params(const unsigned char* record, std::vector<pq::Param>& out) const;
  // Fills the buffer (and memo) from row `row` of a select_list() result,
  // starting at column 0; gives the record number and version.
  void load(const pq::Result& r, int row, unsigned char* record, unsigned char* memo,
            std::int32_t& recno, std::int64_t& version) const;

 private:
  std::string column(int field) const;
  std::string order_expression(int field) const;
  // The column a field is written to: a LONG's day number column.
  std::string stored_column(int field) const;

  const FileDecl& decl_;
  std::string name_;
};

// The table as the database holds it: 0 of this layout with its indexes;
// 2 missing; 27 another layout (the table, its recorded layout, its columns
// or the order function differ from the program's) or an object of the
// schema that is not as setup makes it (another role's, one running with
// its owner's rights or with settings of its own, a trigger); 46 of this
// layout but an index is missing; 5 the role may not read it; 65 the
// server failed the queries. `why` (when given) gets the reason for 27, 5
// and 65.
int check(pq::Connection& c, const Table& t, std::string* why = nullptr);
// The first object of the schema that is not as setup makes it (see
// check): 27 and `why` naming it, 0 none, 5 / 65 the catalog could not be
// read.
int foreign_object(pq::Connection& c, std::string& why);
// Makes the missing table (with the schema, layout table and order function
// when missing) in one transaction, serialised against other programs doing
// the same: 0 made or found made by another meanwhile (then check() again),
// 5 no permission (`why`, when given: the server's reason and which role
// must run setup), 62 any other failure. Nothing is left half made.
int create(pq::Connection& c, const Table& t, std::string* why = nullptr);
// The same steps inside the caller's transaction, each thing made named in
// `made`; `renew` brings an order function of an earlier program up to
// date. 0 or a write code, `failure` the server's words.
int make(pq::Connection& c, const Table& t, bool renew, std::vector<std::string>& made,
         std::string& failure);
// Brings the order function of a register an earlier program made up to
// date (its body, settings and security as make() makes them), when this
// role owns it: 0 (also when nothing was to be done) or a write code.
int renew(pq::Connection& c);
// Runs body in one transaction serialised against other programs changing
// the schema; 0 or body's code (or the commit's write code), rolled back on
// failure.
int transaction(pq::Connection& c, const std::function<int()>& body);
// Makes the table's record-number sequence when it is missing (under the
// old allocation's lock, starting past every number used or listed free)
// and moves it past the numbers rows inserted by other means took: true
// when the sequence is there to use (else numbers come the old way: the
// lowest free one under a lock held to the commit).
bool recno_sequence(pq::Connection& c, const Table& t, std::int32_t oid);
// The code of a failed write: 40 a duplicate key, 5 no permission, 63 a
// read-only server, 61 out of space, else 62.
int write_code(const pq::Result& r);
// Makes the table's missing indexes (inside the caller's transaction): 0,
// 40 two keyed records share a key value, 5 no permission, 62 other
// failures; each index made named in `made`, the server's words for a
// failure in `failure`.
int build(pq::Connection& c, const Table& t, std::vector<std::string>* made = nullptr,
          std::string* failure = nullptr);
// Why a role may not make what build() or create() would (the server's
// `refused`), and which role must run setup.
std::string refused_build(pq::Connection& c, const Table& t, const std::string& refused);
// That the table is missing, and which role must run setup to make it.
std::string missing_table(pq::Connection& c, const Table& t);

}  // namespace store::pg
