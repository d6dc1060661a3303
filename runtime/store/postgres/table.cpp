#include "runtime/store/postgres/table.h"

#include <climits>

namespace store::pg {
namespace {

unsigned char* bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

}  // namespace

// --- session --------------------------------------------------------------

int Session::connect(const std::string& conninfo) {
  conninfo_ = conninfo;
  snapshot_ = false;
  held_.clear();
  ++generation_;
  return conn_.open(conninfo) ? 0 : -1;
}

void Session::close() {
  conn_.close();
  held_.clear();
  snapshot_ = false;
}

std::string Session::error() const { return conn_.server() + ": " + conn_.error(); }

bool Session::revive() {
  if (conn_.alive()) return true;
  if (conninfo_.empty()) return false;
  ++generation_;
  snapshot_ = false;
  if (!conn_.open(conninfo_)) return false;
  std::set<std::pair<std::int32_t, std::int32_t>> kept;
  for (const auto& [table, recno] : held_) {
    pq::Result r = conn_.query("SELECT pg_try_advisory_lock($1, $2)",
                               {std::to_string(table), std::to_string(recno)});
    if (r.ok() && r.text(0, 0) == "t") kept.emplace(table, recno);
  }
  held_ = std::move(kept);
  return true;
}

int Session::begin_snapshot() {
  if (snapshot_) return 0;
  if (!revive() || !conn_.exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY").ok())
    return kReadFailed;
  snapshot_ = true;
  return 0;
}

void Session::end_snapshot() {
  if (!snapshot_) return;
  snapshot_ = false;
  conn_.exec("COMMIT");
}

int Session::hold(std::int32_t table, std::int32_t recno) {
  if (holds(table, recno)) return 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!revive()) break;
    pq::Result r = conn_.query("SELECT pg_try_advisory_lock($1, $2)",
                               {std::to_string(table), std::to_string(recno)});
    if (r.ok()) {
      if (r.text(0, 0) != "t") return kRecordInUse;
      held_.emplace(table, recno);
      return 0;
    }
    if (conn_.alive()) break;
  }
  return kReadFailed;
}

void Session::release(std::int32_t table, std::int32_t recno) {
  if (held_.erase({table, recno}) == 0 || !conn_.alive()) return;
  conn_.query("SELECT pg_advisory_unlock($1, $2)", {std::to_string(table), std::to_string(recno)});
}

bool Session::holds(std::int32_t table, std::int32_t recno) const {
  return held_.count({table, recno}) > 0;
}

// --- table ----------------------------------------------------------------

TableFile::TableFile(Session& s, const FileDecl& decl) : s_(s), table_(decl) {}

int TableFile::open() {
  if (!s_.revive()) return kReadFailed;
  int code = check(s_.conn(), table_);
  if (code != 0 && code != kRebuild) return code;
  pq::Result r = s_.conn().query("SELECT $1::regclass::oid", {table_.qualified()});
  if (!r.ok()) return kReadFailed;
  // Oids above 2^31 wrap: the lock key only needs to be the table's own.
  oid_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(r.integer(0, 0)));
  return code;
}

int TableFile::create() {
  if (!s_.revive()) return kWriteFailed;
  if (int code = pg::create(s_.conn(), table_)) return code;
  return open();
}

int TableFile::build() {
  if (!s_.revive()) return kWriteFailed;
  return pg::build(s_.conn(), table_);
}

// Makes the statements on the current connection once; false when the
// connection is not usable.
bool TableFile::ready() {
  if (!s_.revive()) return false;
  if (generation_ == s_.generation()) return true;
  const std::string t = table_.qualified(), n = table_.name() + ".";
  const std::string list = table_.select_list(), key = table_.key_order();
  const int k = static_cast<int>(table_.decl().key_fields.size());
  std::string key_params;
  for (int i = 1; i <= k; ++i) key_params += (i > 1 ? ", $" : "$") + std::to_string(i);
  const std::string keyed = table_.key_present() + " AND (" + key + ")";
  const std::string limit = " LIMIT $" + std::to_string(k + 1);
  struct Statement {
    std::string name, sql;
  };
  std::vector<Statement> all = {
      {"get", "SELECT " + list + " FROM " + t + " WHERE recno = $1"},
      {"get_key", "SELECT " + list + " FROM " + t + " WHERE " + keyed + " = (" + key_params + ")"},
      {"dup", "SELECT 1 FROM " + t + " WHERE " + keyed + " = (" + key_params + ") AND recno <> $" +
                  std::to_string(k + 1) + " LIMIT 1"},
      {"count", "SELECT count(*) FROM " + t},
      {"recno+", "SELECT " + list + " FROM " + t + " WHERE recno >= $1 ORDER BY recno LIMIT $2"},
      {"recno-",
       "SELECT " + list + " FROM " + t + " WHERE recno <= $1 ORDER BY recno DESC LIMIT $2"},
      {"next_free",
       "SELECT coalesce((SELECT min(recno) FROM tarven.deleted WHERE name = $1), "
       "(SELECT coalesce(max(recno), 0) + 1 FROM " +
           t + "))"},
      {"take_free", "DELETE FROM tarven.deleted WHERE name = $1 AND recno = $2"},
      {"free", "INSERT INTO tarven.deleted(name, recno) VALUES($1, $2) ON CONFLICT DO NOTHING"},
      {"insert", "INSERT INTO " + t + "(recno, " + table_.field_columns() + ") VALUES($1, " +
                     table_.field_values(2) + ") RETURNING version"},
      {"update", "UPDATE " + t + " SET " + table_.field_assignments(3) +
                     ", version = version + 1 WHERE recno = $1 AND version = $2 RETURNING version"},
      {"delete", "DELETE FROM " + t + " WHERE recno = $1 AND version = $2"},
      {"version", "SELECT version FROM " + t + " WHERE recno = $1"},
      {"add_lock", "SELECT pg_advisory_xact_lock($1, 0)"},
  };
  // Key order from a point or from an end, each way, under each filter.
  for (int f = -1; f < static_cast<int>(table_.decl().filters.size()); ++f) {
    std::string where = table_.key_present();
    if (f >= 0) where += " AND " + table_.filter_condition(f);
    const std::string suffix = f < 0 ? "" : "/" + std::to_string(f);
    for (int dir : {1, -1}) {
      const char* sign = dir > 0 ? "+" : "-";
      const std::string order = table_.key_order(dir < 0);
      all.push_back({std::string("key") + sign + "from" + suffix,
                     "SELECT " + list + " FROM " + t + " WHERE " + where + " AND (" + key + ") " +
                         (dir > 0 ? ">=" : "<=") + " (" + key_params + ") ORDER BY " + order +
                         limit});
      all.push_back({std::string("key") + sign + "all" + suffix,
                     "SELECT " + list + " FROM " + t + " WHERE " + where + " ORDER BY " + order +
                         " LIMIT $1"});
    }
  }
  for (const Statement& st : all)
    if (!s_.conn().prepare(n + st.name, st.sql)) return false;
  generation_ = s_.generation();
  return true;
}

int TableFile::read_rows(const std::string& name, const std::vector<pq::Param>& params,
                         std::vector<Row>& out) {
  out.clear();
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!ready()) return kReadFailed;
    pq::Result r = s_.conn().run(table_.name() + "." + name, params);
    if (r.ok()) {
      const FileDecl& d = table_.decl();
      out.resize(static_cast<std::size_t>(r.rows()));
      for (int i = 0; i < r.rows(); ++i) {
        Row& row = out[static_cast<std::size_t>(i)];
        row.record.assign(d.record_size, ' ');
        row.memo.assign(d.memo_size, ' ');
        table_.load(r, i, bytes(row.record), d.memo_size ? bytes(row.memo) : nullptr, row.recno,
                    row.version);
      }
      return 0;
    }
    // A lost connection is replaced once; a snapshot does not survive it.
    if (s_.conn().alive() || s_.in_snapshot()) break;
  }
  return kReadFailed;
}

int TableFile::get(std::int32_t recno, Row& out) {
  std::vector<Row> rows;
  if (int code = read_rows("get", {std::to_string(recno)}, rows)) return code;
  if (rows.empty()) return kNotFound;
  out = std::move(rows.front());
  return 0;
}

int TableFile::get_key(const unsigned char* record, Row& out) {
  std::vector<pq::Param> params;
  if (!table_.add_key_params(record, params)) return kNotFound;
  std::vector<Row> rows;
  if (int code = read_rows("get_key", params, rows)) return code;
  if (rows.empty()) return kNotFound;
  out = std::move(rows.front());
  return 0;
}

bool TableFile::duplicate(const unsigned char* record, std::int32_t except, int& error) {
  error = 0;
  std::vector<pq::Param> params;
  if (!table_.add_key_params(record, params)) return false;
  params.emplace_back(std::to_string(except));
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!ready()) break;
    pq::Result r = s_.conn().run(table_.name() + ".dup", params);
    if (r.ok()) return r.rows() > 0;
    if (s_.conn().alive() || s_.in_snapshot()) break;
  }
  error = kReadFailed;
  return false;
}

int TableFile::count(std::int64_t& n) {
  n = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!ready()) break;
    pq::Result r = s_.conn().run(table_.name() + ".count", {});
    if (r.ok()) {
      n = r.integer(0, 0);
      return 0;
    }
    if (s_.conn().alive() || s_.in_snapshot()) break;
  }
  return kReadFailed;
}

int TableFile::step(const Point& from, int dir, bool key, int filter, int limit,
                    std::vector<Row>& out) {
  out.clear();
  if ((dir > 0 && from.inf > 0) || (dir < 0 && from.inf < 0)) return 0;
  const bool all = from.inf != 0;
  const std::string sign = dir > 0 ? "+" : "-";
  const std::string suffix = filter < 0 ? "" : "/" + std::to_string(filter);
  // The point's own entry is fetched too and dropped when the point leaves
  // it out: one row more than asked for.
  const int fetch = limit + (all ? 0 : 1);
  std::vector<pq::Param> params;
  std::vector<pq::Param> point_key;
  int code;
  if (!key) {
    std::int32_t start = all ? (dir > 0 ? 0 : INT32_MAX) : from.recno;
    code = read_rows("recno" + sign, {std::to_string(start), std::to_string(fetch)}, out);
  } else if (all) {
    code = read_rows("key" + sign + "all" + suffix, {std::to_string(fetch)}, out);
  } else {
    table_.add_key_params(reinterpret_cast<const unsigned char*>(from.record.data()), point_key);
    params = point_key;
    params.emplace_back(std::to_string(fetch));
    code = read_rows("key" + sign + "from" + suffix, params, out);
  }
  if (code != 0 || all || out.empty()) return code;
  // Only the first row can stand on the point itself (keys are unique;
  // record numbers are the point's own order).
  const Row& first = out.front();
  bool on_point;
  if (key) {
    std::vector<pq::Param> k;
    table_.add_key_params(reinterpret_cast<const unsigned char*>(first.record.data()), k);
    on_point = k == point_key;
  } else {
    on_point = first.recno == from.recno;
  }
  bool keep = true;
  if (on_point) {
    if (key)
      keep = dir > 0 ? (from.inclusive ? first.recno >= from.recno : first.recno > from.recno)
                     : (from.inclusive ? first.recno <= from.recno : first.recno < from.recno);
    else
      keep = from.inclusive;
  }
  if (!keep) out.erase(out.begin());
  if (static_cast<int>(out.size()) > limit) out.resize(static_cast<std::size_t>(limit));
  return 0;
}

// Runs body (returning 0 or a code) in one transaction, replacing a lost
// connection once before it gives up.
template <class Body>
int TableFile::write(Body body) {
  int code = kWriteFailed;
  // A report's snapshot is read-only; ending it here would end the report's
  // consistent view.
  if (s_.in_snapshot()) return kReadOnly;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!ready()) return kWriteFailed;
    pq::Connection& c = s_.conn();
    pq::Result r = c.exec("BEGIN");
    if (!r.ok()) {
      if (c.alive()) return write_code(r);
      continue;
    }
    code = body(c);
    if (code == 0) {
      r = c.exec("COMMIT");
      if (r.ok()) return 0;
      // Lost while committing: it may have been written; not run again.
      return write_code(r);
    }
    if (!c.alive()) continue;
    c.exec("ROLLBACK");
    return code;
  }
  return code;
}

int TableFile::add(const unsigned char* record, const unsigned char* memo, Row& row) {
  const std::string n = table_.name() + ".";
  return write([&](pq::Connection& c) -> int {
    pq::Result r = c.run(n + "add_lock", {std::to_string(oid_)});
    if (!r.ok()) return write_code(r);
    r = c.run(n + "next_free", {table_.name()});
    if (!r.ok()) return write_code(r);
    long long recno = r.integer(0, 0);
    if (recno > INT32_MAX) return kDiskFull;
    r = c.run(n + "take_free", {table_.name(), std::to_string(recno)});
    if (!r.ok()) return write_code(r);
    std::vector<pq::Param> params{std::to_string(recno)};
    table_.add_field_params(record, memo, params);
    r = c.run(n + "insert", params);
    if (!r.ok()) return write_code(r);
    row.recno = static_cast<std::int32_t>(recno);
    row.version = r.integer(0, 0);
    return 0;
  });
}

namespace {
// After a change that met no row: 33 when the row is gone, else 68.
int missed(pq::Connection& c, const std::string& statement, std::int32_t recno) {
  pq::Result r = c.run(statement, {std::to_string(recno)});
  if (!r.ok()) return write_code(r);
  return r.rows() == 0 ? kNotAvailable : kRecordChanged;
}
}  // namespace

int TableFile::put(std::int32_t recno, std::int64_t& version, const unsigned char* record,
                   const unsigned char* memo) {
  const std::string n = table_.name() + ".";
  std::int64_t now = 0;
  int code = write([&](pq::Connection& c) -> int {
    std::vector<pq::Param> params{std::to_string(recno), std::to_string(version)};
    table_.add_field_params(record, memo, params);
    pq::Result r = c.run(n + "update", params);
    if (!r.ok()) return write_code(r);
    if (r.rows() == 0) return missed(c, n + "version", recno);
    now = r.integer(0, 0);
    return 0;
  });
  if (code == 0) version = now;
  return code;
}

int TableFile::del(std::int32_t recno, std::int64_t version) {
  const std::string n = table_.name() + ".";
  return write([&](pq::Connection& c) -> int {
    pq::Result r = c.run(n + "delete", {std::to_string(recno), std::to_string(version)});
    if (!r.ok()) return write_code(r);
    if (r.changed() == 0) return missed(c, n + "version", recno);
    r = c.run(n + "free", {table_.name(), std::to_string(recno)});
    return r.ok() ? 0 : write_code(r);
  });
}

int TableFile::hold(std::int32_t recno) { return s_.hold(oid_, recno); }
void TableFile::release(std::int32_t recno) { s_.release(oid_, recno); }

}  // namespace store::pg
