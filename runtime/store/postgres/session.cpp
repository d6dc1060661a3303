/*
 * Keeps one server connection together with its transaction state and the record locks held on it,
 * and reopens it when it is lost. begin() and commit() nest by depth_, with only the outermost
 * pair reaching the server, while rollback() ends every level at once. Advisory locks belong to
 * the server session, so revive() has to take them again on a new connection. During a snapshot
 * begin() refuses.
 */
#include "runtime/store/postgres/session.h"

#include "runtime/store/postgres/schema.h"

namespace store::pg {

bool Session::connect(const std::string& conninfo) {
  conninfo_ = conninfo;
  depth_ = 0;
  snapshot_ = false;
  held_.clear();
  ++generation_;
  return conn_.open(conninfo);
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
  // Each lock is tried without waiting, and one that another session took in the meantime drops
  // out of held_. When opening fails above, held_ stays whole for the next attempt.
  for (const auto& [table, recno] : held_) {
    pq::Result r = conn_.query("SELECT pg_try_advisory_lock($1, $2)",
                               {std::to_string(table), std::to_string(recno)});
    if (r.ok() && r.text(0, 0) == "t") kept.emplace(table, recno);
  }
  held_ = std::move(kept);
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
  pq::Result r = conn_.exec("COMMIT");
  if (!r.ok()) return write_code(r);
  // COMMIT of a transaction a failure broke answers ROLLBACK, not an error.
  return r.command() == "COMMIT" ? 0 : kWriteFailed;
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
  // The server counts repeated locks by one session and wants as many unlocks, so a pair already
  // held is not locked again and release() needs a single unlock.
  if (held_.count({table, recno})) return 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!revive()) break;
    pq::Result r = conn_.query("SELECT pg_try_advisory_lock($1, $2)",
                               {std::to_string(table), std::to_string(recno)});
    if (r.ok()) {
      if (r.text(0, 0) != "t") return kInUse;
      held_.emplace(table, recno);
      return 0;
    }
    if (conn_.alive()) break;
  }
  return kReadFailed;
}

void Session::release(std::int32_t table, std::int64_t recno) {
  // A lost connection needs no unlock, as the server frees a session's advisory locks when the
  // session ends.
  if (held_.erase({table, recno}) == 0 || !conn_.alive()) return;
  conn_.query("SELECT pg_advisory_unlock($1, $2)", {std::to_string(table), std::to_string(recno)});
}

}  // namespace store::pg
