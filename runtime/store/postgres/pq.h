// A small owning wrapper over libpq: a connection, its results, statements
// prepared once by name and always run with their data as parameters.
//
// No text this wrapper gives out holds the connection string's password:
// error texts are scrubbed of it and the server is named by host, port and
// database only.
#pragma once

#include <libpq-fe.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace pq {

// A parameter: text in the server's client encoding (UTF-8), or SQL NULL.
using Param = std::optional<std::string>;

class Result {
 public:
  Result() = default;
  explicit Result(PGresult* r) : r_(r) {}

  // A command or a query that completed.
  bool ok() const;
  int rows() const { return r_ ? PQntuples(r_.get()) : 0; }
  bool null(int row, int col) const { return PQgetisnull(r_.get(), row, col) != 0; }
  std::string_view text(int row, int col) const;
  long long integer(int row, int col) const;
  // A result at all (a stream's end is none).
  bool exists() const { return r_ != nullptr; }
  // One row of a streamed query (Connection::stream).
  bool streamed_row() const { return r_ && PQresultStatus(r_.get()) == PGRES_SINGLE_TUPLE; }
  // Rows a command changed ("UPDATE 1": 1).
  long long changed() const;
  // The command's tag ("COMMIT", "ROLLBACK", "UPDATE 1").
  std::string command() const { return r_ ? PQcmdStatus(r_.get()) : ""; }
  // The five-character SQLSTATE, "" when none (e.g. the connection broke).
  std::string sqlstate() const;
  // The server's own words for a failure, one line ("permission denied for
  // table agency"); "" when it gave none.
  std::string message() const;

 private:
  struct Clear {
    void operator()(PGresult* r) const { PQclear(r); }
  };
  std::unique_ptr<PGresult, Clear> r_;
};

class Connection {
 public:
  Connection() = default;

  // Connects; false (and error() set) when the server cannot be reached or
  // refuses. The session's client encoding is UTF-8 whatever the string says.
  // TCP keepalives are on both ways (keepalives_idle 30, keepalives_interval
  // 10, keepalives_count 3, each overridable in the string), so that either
  // side notices the other gone within about a minute.
  bool open(const std::string& conninfo);
  bool is_open() const { return c_ != nullptr; }
  ~Connection() { settle_copy(); }
  // True while the connection is usable.
  bool alive() const {
    settle_copy();
    return c_ && PQstatus(c_.get()) == CONNECTION_OK;
  }
  void close();
  // True inside a transaction that no failure has broken.
  bool transaction_ok() const {
    settle_copy();
    return c_ && PQtransactionStatus(c_.get()) == PQTRANS_INTRANS;
  }

  // The server as a message names it: "host /run/postgresql port 5432
  // database tarven" (never the password).
  const std::string& server() const { return server_; }
  // libpq's last reason, scrubbed of the password, on one line.
  std::string error() const;

  // A fixed statement of the program's own, without parameters.
  Result exec(const char* sql);
  // A statement of the program's own run once, its data as parameters.
  Result query(const std::string& sql, const std::vector<Param>& params);
  // Prepares `sql` under `name` once per connection; false on failure.
  bool prepare(const std::string& name, const std::string& sql);
  bool prepared(const std::string& name) const;
  // `name` as an SQL identifier, quoted as the server needs it (libpq's
  // escaping): how a name given from outside, such as a role, goes into a
  // statement that cannot take it as a parameter. "" when not connected.
  std::string identifier(const std::string& name) const;
  // Runs a prepared statement with its parameters.
  Result run(const std::string& name, const std::vector<Param>& params);
  // The value libpq uses for a connection keyword ("keepalives_idle"), ""
  // when none or not connected.
  std::string setting(const char* keyword) const;
  // COPY ... FROM STDIN (a statement of the program's own) fed the text
  // (COPY's text format) that next() makes a piece at a time into its
  // argument until it answers false, all on a thread of its own: the
  // caller goes on with its own work while the server takes the rows, and
  // everything else on the connection waits for it first. false when not
  // connected.
  bool copy_in(const std::string& sql, std::function<bool(std::string&)> next);
  // The result of the last copy_in() once the server has done it (waiting
  // for it), given once; none (!exists()) when there is no copy to answer.
  Result copied();
  // A prepared statement sent now and answered later (prefetched()), so
  // that the server works while the caller does. One is in flight at a
  // time; any other use of the connection first collects its answer and
  // keeps it for prefetched() until the next prefetch. false when it could
  // not be sent.
  bool prefetch(const std::string& name, const std::vector<Param>& params, const void* owner);
  // The answer to owner's prefetch (waiting for it); none (!exists()) when
  // owner has none.
  Result prefetched(const void* owner);
  // A query of the program's own whose rows come one at a time: next()
  // gives each row (streamed_row()), then the query's own result (ok() when
  // it completed), then none. Nothing else runs on the connection until
  // then; cancel() asks the server to stop it early (next() still drains).
  bool stream(const std::string& sql, const std::vector<Param>& params);
  Result next();
  void cancel();
  // The server process, for tests that end it.
  int backend_pid() const { return c_ ? PQbackendPID(c_.get()) : 0; }

 private:
  struct Finish {
    void operator()(PGconn* c) const { PQfinish(c); }
  };
  std::unique_ptr<PGconn, Finish> c_;
  // `text` without the password, however the connection string spelled it.
  std::string hidden(std::string text) const;
  // The server's TCP keepalives set as this side's are.
  void keep_alive();
  // `r` as a Result; an error that ends the session (FATAL or PANIC: the
  // server shutting down or ending this backend; or libpq's own: the
  // connection broke) closes the connection at once, with that error as the
  // reason, whatever libpq's status says yet, so that the caller connects
  // again.
  Result checked(PGresult* r);

  std::vector<std::string> secrets_;  // the password's spellings, only to scrub texts
  std::string server_;
  std::string failure_;  // why open failed
  std::vector<std::string> prepared_;
  mutable std::thread copier_;                 // a copy_in() whose result is still to come
  mutable Result copied_;                      // its result, once collected, until copied()
  mutable const void* ahead_owner_ = nullptr;  // whose prefetch is in ahead_
  mutable bool ahead_sent_ = false;            // its answer still to come
  mutable Result ahead_;
  // Waits for a copy's result, and collects a prefetch's answer, before
  // anything else uses the connection.
  void settle_copy() const;
};

// The server a connection string names, as Connection::server() does, from
// the string alone (it need not be reachable). "" for a malformed string.
std::string server_of(const std::string& conninfo);

// Overwrites, in place, every occurrence in `text` (a connection string as
// the command line holds it) of the password it names, as written or
// percent-encoded, with '*', so that the
// process list shows no password. A text without a password is left alone.
void hide_password(char* text);

// `text` with every occurrence of `secret` replaced by "********".
std::string scrub(std::string text, const std::string& secret);

}  // namespace pq
