// The operations of the shared back end on one data file as a table, over a
// session shared by all the files of one program.
//
// Invariants:
//  1. Every write is one transaction; on any failure it is rolled back, so a
//     failure means nothing was written.
//  2. A hold on a record is a session-level advisory lock keyed by the
//     table's oid and the record number: the server frees it when the
//     session ends, however the program ended. Record number 0 is never a
//     record; its lock serialises the adds of one table (the free list and
//     the highest number are read and written under it).
//  3. A change or delete names the version it read; a row of another
//     version is left alone and the write refused (68).
//  4. Outside a snapshot every statement sees what was committed when it
//     started; inside one (REPEATABLE READ, READ ONLY) every read sees the
//     database as it was at the snapshot's first read.
//  5. A connection found lost is replaced once, at the next write (or
//     read), and that operation runs again on the new one; a COMMIT whose
//     answer was lost is not run again (its outcome is unknown: 62).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "runtime/store/postgres/pq.h"
#include "runtime/store/postgres/schema.h"

namespace store::pg {

// Codes of the shared register.
constexpr int kRecordInUse = 67;    // "RECORD IN USE"
constexpr int kRecordChanged = 68;  // "RECORD CHANGED BY ANOTHER USER"

class Session {
 public:
  // Connects: 0, or -1 with error() naming the server and libpq's reason.
  int connect(const std::string& conninfo);
  void close();
  bool connected() const { return conn_.is_open(); }
  pq::Connection& conn() { return conn_; }
  // "host ... port ... database ...: <libpq's reason>".
  std::string error() const;

  // A lost connection is replaced by a new one; true when one is usable.
  // Holds taken before are taken again where still free.
  bool revive();
  // Increases each time the connection is replaced (prepared statements are
  // per connection).
  int generation() const { return generation_; }

  // A read-only snapshot for a report: 0, or 65.
  int begin_snapshot();
  void end_snapshot();
  bool in_snapshot() const { return snapshot_; }

  // Holds (invariant 2); lock keys are (table oid, record number).
  int hold(std::int32_t table, std::int32_t recno);
  void release(std::int32_t table, std::int32_t recno);
  bool holds(std::int32_t table, std::int32_t recno) const;

 private:
  pq::Connection conn_;
  std::string conninfo_;
  int generation_ = 0;
  bool snapshot_ = false;
  std::set<std::pair<std::int32_t, std::int32_t>> held_;
};

// A row as the program holds it: the record bytes and the memo bytes.
struct Row {
  std::int32_t recno = 0;
  std::int64_t version = 0;
  std::string record;
  std::string memo;
};

// A point of a sequence: before everything (-1), after everything (+1), or
// at (key of `record`, recno), inclusive or not.
struct Point {
  int inf = -1;
  std::string record;  // a record image holding the key value
  std::int32_t recno = 0;
  bool inclusive = true;
};

class TableFile {
 public:
  TableFile(Session& s, const FileDecl& decl);

  // 0, 2 missing, 27 another layout, 46 an index missing, 65 read failure.
  int open();
  // Makes the missing table; then as open().
  int create();
  int build();

  // Reads: 0 (row filled), 35 none, 65 server failure.
  int get(std::int32_t recno, Row& out);
  int get_key(const unsigned char* record, Row& out);
  // True if a keyed row other than `except` has the record's key value;
  // false also on failure (error set: 65).
  bool duplicate(const unsigned char* record, std::int32_t except, int& error);
  // Up to `limit` rows from the point in direction dir (+1 / -1), in key
  // order (key = true) or record-number order, restricted to filter
  // (index into decl().filters, -1 none): 0 or 65.
  int step(const Point& from, int dir, bool key, int filter, int limit, std::vector<Row>& out);
  // Number of rows.
  int count(std::int64_t& n);

  // add: the record as a new row in the lowest free number: 0 and row
  // filled (recno, version), or 40 / a write code.
  int add(const unsigned char* record, const unsigned char* memo, Row& row);
  // put: rewrites row recno if still of `version`: 0 and the new version,
  // 33 no such row, 68 another version, 40 / a write code.
  int put(std::int32_t recno, std::int64_t& version, const unsigned char* record,
          const unsigned char* memo);
  // del: 0, 33, 68 as put.
  int del(std::int32_t recno, std::int64_t version);

  // The edit hold of a record (invariant 2): 0, or 67 when another
  // program holds it.
  int hold(std::int32_t recno);
  void release(std::int32_t recno);

  const Table& table() const { return table_; }

 private:
  bool ready();
  int read_rows(const std::string& name, const std::vector<pq::Param>& params,
                std::vector<Row>& out);
  template <class Body>
  int write(Body body);

  Session& s_;
  Table table_;
  std::int32_t oid_ = 0;
  int generation_ = -1;  // of the connection the statements were made on
};

}  // namespace store::pg
