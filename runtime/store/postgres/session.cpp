#include "runtime/store/postgres/session.h"

#include <chrono>
#include <ctime>
#include <thread>

#include "runtime/store/postgres/schema.h"

namespace store::pg {
namespace {

constexpr const char* kHolding = "tarven since ";

// "by USER[ on HOST][ since HH:MM]" from the first row of a query giving
// the user, the host (NULL none) and a time as seconds since 1970 (NULL
// none).
std::string named(const pq::Result& r) {
  if (!r.ok() || r.rows() == 0 || r.null(0, 0)) return "";
  std::string out = "by " + std::string(r.text(0, 0));
  if (!r.null(0, 1) && !r.text(0, 1).empty()) out += " on " + std::string(r.text(0, 1));
  const std::time_t since = r.null(0, 2) ? 0 : static_cast<std::time_t>(r.integer(0, 2));
  std::tm local{};
  char hhmm[8];
  if (since > 0 && ::localtime_r(&since, &local) &&
      std::strftime(hhmm, sizeof hhmm, "%H:%M", &local) > 0)
    out += std::string(" since ") + hhmm;
  return out;
}

}  // namespace

bool Session::connect(const std::string& conninfo) {
  conninfo_ = conninfo;
  depth_ = 0;
  snapshot_ = false;
  held_.clear();
  ++generation_;
  if (!conn_.open(conninfo)) return false;
  apply_settings();
  return true;
}

void Session::apply_settings() {
  conn_.query("SELECT set_config('lock_timeout', $1, false)", {std::to_string(lock_wait_)});
  if (!held_.empty()) mark_holding(true);
}

void Session::set_lock_wait(int ms) {
  lock_wait_ = ms < 0 ? 0 : ms;
  if (conn_.alive() && depth_ == 0 && !snapshot_) apply_settings();
}

void Session::mark_holding(bool holding) {
  if (holding)
    conn_.query(
        "SELECT set_config('application_name', $1 || extract(epoch FROM now())::bigint, false)",
        {std::string(kHolding)});
  else
    conn_.exec("SELECT set_config('application_name', 'tarven', false)");
}

void Session::close() {
  conn_.close();
  held_.clear();
  depth_ = 0;
  snapshot_ = false;
}

std::string Session::error() const { return conn_.server() + ": " + conn_.error(); }

bool Session::revive() {
  if (conn_.alive()) return true;
  if (conninfo_.empty()) return false;
  ++generation_;
  depth_ = 0;
  snapshot_ = false;
  if (!conn_.open(conninfo_)) return false;
  std::set<std::pair<std::int32_t, std::int64_t>> kept;
  for (const auto& [table, recno] : held_) {
    pq::Result r = conn_.query("SELECT pg_try_advisory_lock($1, $2)",
                               {std::to_string(table), std::to_string(recno)});
    if (r.ok() && r.text(0, 0) == "t") kept.emplace(table, recno);
  }
  held_ = std::move(kept);
  apply_settings();
  return true;
}

int Session::begin() {
  if (snapshot_) return kReadOnly;
  if (depth_ > 0) {
    ++depth_;
    return 0;
  }
  // A connection lost since the last statement shows only when one fails:
  // the first BEGIN finds out, the second runs on a new connection.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!revive()) return kWriteFailed;
    pq::Result r = conn_.exec("BEGIN");
    if (r.ok()) {
      depth_ = 1;
      proofs_.clear();
      proven_ = true;
      return 0;
    }
    if (conn_.alive()) return write_code(r);
  }
  return kWriteFailed;
}

int Session::commit() {
  if (depth_ == 0) return 0;
  if (--depth_ > 0) return 0;
  marks_ = 0;
  nothing_committed_ = false;
  pq::Result r = conn_.exec("COMMIT");
  if (!r.ok()) {
    // An answer from a live server is certain; a lost one is settled by
    // the rows' versions, and what that cannot prove is left to the undo.
    if (conn_.alive()) {
      nothing_committed_ = true;
      return write_code(r);
    }
    return confirm();
  }
  // COMMIT of a transaction a failure broke answers ROLLBACK, not an error.
  if (r.command() == "COMMIT") return 0;
  nothing_committed_ = true;
  return kWriteFailed;
}

// A proof per row is one read each on a new connection; past this many the
// transaction (an import) is left to the store's undo.
constexpr std::size_t kMostProofs = 1000;

void Session::wrote(const std::string& table, std::int64_t recno, std::int64_t version) {
  if (proofs_.size() >= kMostProofs) {
    proven_ = false;
    return;
  }
  proofs_.push_back({table, recno, version});
}

// The server may have committed before the connection died (a primary that
// went down while its standby confirmed, a cut after the commit record).
// Every write gave its row a version no other write gives (invariant 4), so
// the rows as they read now tell: all as this transaction left them, it
// happened. Read soon after, another operator's later change of the same
// row is unlikely; it makes a write that happened read as failed, which the
// store's undo then makes true, never the other way round.
int Session::confirm() {
  std::vector<Proof> proofs;
  proofs.swap(proofs_);
  if (!proven_ || proofs.empty()) return kWriteFailed;
  // A server going down can still take a connection and drop it; a moment
  // later the standby may be the primary. Worth a second's wait here, where
  // the alternative is to undo a write that happened.
  bool up = revive();
  for (int attempt = 1; !up && attempt < 10; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    up = revive();
  }
  if (!up) return kWriteFailed;
  // A row written twice proves by its last write.
  std::set<std::pair<std::string, std::int64_t>> seen;
  for (auto it = proofs.rbegin(); it != proofs.rend(); ++it) {
    const Proof& p = *it;
    if (!seen.emplace(p.table, p.recno).second) continue;
    pq::Result r = conn_.query("SELECT version FROM " + p.table + " WHERE recno = $1",
                               {std::to_string(p.recno)});
    if (!r.ok()) return kWriteFailed;
    const bool as_left =
        p.version == 0 ? r.rows() == 0 : r.rows() == 1 && r.integer(0, 0) == p.version;
    if (!as_left) return kWriteFailed;
  }
  return 0;
}

void Session::rollback() {
  if (depth_ == 0) return;
  depth_ = 0;
  marks_ = 0;
  if (conn_.alive()) conn_.exec("ROLLBACK");
}

// While marks_ is above 0 the broken transaction stays open, and active() still counts it although
// transaction_ok() is false.
void Session::failed() {
  if (marks_ == 0) rollback();
}

bool Session::active() const {
  return depth_ > 0 && conn_.is_open() && (conn_.transaction_ok() || marks_ > 0);
}

int Session::begin_snapshot() {
  if (snapshot_) return 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!revive()) return kReadFailed;
    if (conn_.exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY").ok()) {
      snapshot_ = true;
      return 0;
    }
    if (conn_.alive()) break;
  }
  return kReadFailed;
}

void Session::end_snapshot() {
  if (!snapshot_) return;
  snapshot_ = false;
  if (conn_.alive()) conn_.exec("COMMIT");
}

int Session::hold(std::int32_t table, std::int64_t recno) {
  if (held_.count({table, recno})) return 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!revive()) break;
    pq::Result r = conn_.query("SELECT pg_try_advisory_lock($1, $2)",
                               {std::to_string(table), std::to_string(recno)});
    if (r.ok()) {
      if (r.text(0, 0) != "t") return kInUse;
      if (held_.empty()) mark_holding(true);
      held_.emplace(table, recno);
      return 0;
    }
    if (conn_.alive()) break;
  }
  return kReadFailed;
}

void Session::release(std::int32_t table, std::int64_t recno) {
  if (held_.erase({table, recno}) == 0 || !conn_.alive()) return;
  conn_.query("SELECT pg_advisory_unlock($1, $2)", {std::to_string(table), std::to_string(recno)});
  if (held_.empty() && depth_ == 0 && !snapshot_) mark_holding(false);
}

std::string Session::holder(std::int32_t table, std::int64_t recno) {
  if (!conn_.alive() || (depth_ > 0 && !conn_.transaction_ok())) return "";
  // The lock's keys as pg_locks shows them: classid and objid, unsigned.
  const auto key = static_cast<std::uint32_t>(table);
  pq::Result r = conn_.query(
      "SELECT a.usename, coalesce(a.client_hostname, host(a.client_addr)), CASE WHEN "
      "a.application_name LIKE $3 || '%' THEN substr(a.application_name, length($3) + 1) END "
      "FROM pg_locks l JOIN pg_stat_activity a ON a.pid = l.pid WHERE l.locktype = 'advisory' "
      "AND l.granted AND l.database = (SELECT oid FROM pg_database WHERE datname = "
      "current_database()) AND l.classid::bigint = $1 AND l.objid::bigint = $2 AND "
      "l.objsubid = 2 AND l.pid <> pg_backend_pid() LIMIT 1",
      {std::to_string(key), std::to_string(recno), std::string(kHolding)});
  return named(r);
}

std::string Session::locker(const std::string& table) {
  // Inside a transaction a failure broke nothing more can be asked.
  if (!conn_.alive() || (depth_ > 0 && !conn_.transaction_ok())) return "";
  pq::Result r = conn_.query(
      "SELECT a.usename, coalesce(a.client_hostname, host(a.client_addr)), extract(epoch FROM "
      "a.xact_start)::bigint FROM pg_locks l JOIN pg_stat_activity a ON a.pid = l.pid WHERE "
      "l.locktype = 'relation' AND l.relation = $1::regclass AND l.granted AND l.mode IN "
      "('RowShareLock', 'RowExclusiveLock') AND l.pid <> pg_backend_pid() ORDER BY "
      "a.xact_start NULLS LAST LIMIT 1",
      {table});
  return named(r);
}

}  // namespace store::pg
