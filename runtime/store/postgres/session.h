// The one connection of a program to the database, shared by its tables.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "runtime/store/postgres/pq.h"

namespace store::pg {

class Session {
 public:
  // Connects: true, or false with error() naming the server and the reason.
  bool connect(const std::string& conninfo);
  void close();
  pq::Connection& conn() { return conn_; }
  bool alive() const { return conn_.alive(); }
  // "host ... port ... database ...: <libpq's reason>".
  std::string error() const;

  // Replaces a lost connection by a new one (never inside a transaction or
  // snapshot, which died with it: those are ended first); true when one is
  // usable. Holds are taken again where still free.
  bool revive();
  // Increases each time the connection is replaced (prepared statements
  // belong to one connection).
  int generation() const { return generation_; }

  // The shared transaction: 0 or a write code. A COMMIT whose connection
  // died before its answer came is settled on a new connection: 0 when every
  // write of the transaction reads back as it left its row (the row's
  // version, or the row gone), kWriteFailed when not or when that cannot be
  // told (no server, a write that left no proof): then it did not happen,
  // or the store's undo makes it so.
  int begin();
  int commit();
  // Whether the last commit() that failed is known to have committed
  // nothing (the server answered it with an error or a rollback), and the
  // marking of a transaction whose commit the program refused itself.
  bool nothing_committed() const { return nothing_committed_; }
  void refused_commit() { nothing_committed_ = true; }
  // A write of the open transaction: the row `recno` of `table` ("tarven.
  // agency") now has `version` (0: no row).
  void wrote(const std::string& table, std::int64_t recno, std::int64_t version);
  // A write of the open transaction that no version proves (a restore of
  // an undo, a rebuild): a lost COMMIT of it is reported failed.
  void wrote_unproven() { proven_ = false; }
  void rollback();
  // True while the transaction is open and usable: not ended by a failure,
  // or failed under a savepoint that can undo it.
  bool active() const;
  int depth() const { return depth_; }
  // A statement of the transaction failed: outside a savepoint that ends
  // the transaction (as the seam's callers expect of a failure).
  void failed();
  // Savepoints open inside the transaction.
  void marked(int change) { marks_ += change; }

  int begin_snapshot();  // 0 or 65
  void end_snapshot();
  bool in_snapshot() const { return snapshot_; }

  // Holds: 0, kInUse, or 65. While the session holds any record, its
  // application_name is "tarven since <epoch>" (the server's clock when the
  // first of them was taken), so that another program refused one can name
  // the time (holder()).
  int hold(std::int32_t table, std::int64_t recno);
  void release(std::int32_t table, std::int64_t recno);
  // Who holds the record another program holds: "by clerk2 on host7 since
  // 10:42" (host and time where the server shows them), "" when unknown.
  std::string holder(std::int32_t table, std::int64_t recno);
  // Who has locks on rows of `table` (a qualified name) in a transaction,
  // the oldest first: as holder(), the time the transaction began.
  std::string locker(const std::string& table);
  // The bound of every lock wait (lock_timeout), in ms; 0 none. Applied now
  // when no transaction is open, and on every new connection.
  void set_lock_wait(int ms);

 private:
  pq::Connection conn_;
  std::string conninfo_;
  int generation_ = 0;
  int depth_ = 0;
  bool nothing_committed_ = false;
  int marks_ = 0;
  bool snapshot_ = false;
  int lock_wait_ = 0;
  std::set<std::pair<std::int32_t, std::int64_t>> held_;
  // The connection's settings of ours: the lock wait, the hold's time.
  void apply_settings();
  void mark_holding(bool holding);

  // What the open transaction's writes left, to tell after a lost COMMIT
  // whether it happened.
  struct Proof {
    std::string table;
    std::int64_t recno;
    std::int64_t version;
  };
  std::vector<Proof> proofs_;
  bool proven_ = true;
  int confirm();
};

}  // namespace store::pg
