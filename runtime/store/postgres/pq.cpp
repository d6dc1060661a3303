#include "runtime/store/postgres/pq.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace pq {
namespace {

// The value of one keyword of a parsed connection string, "" when unset.
std::string option(PQconninfoOption* opts, const char* keyword) {
  for (PQconninfoOption* o = opts; o && o->keyword; ++o)
    if (std::string_view(o->keyword) == keyword && o->val) return o->val;
  return "";
}

// The keepalives of every connection unless its string says otherwise:
// idle seconds before the first probe, seconds between probes, probes
// unanswered before the peer counts as gone (30 + 3 x 10: a minute).
constexpr const char* kKeepalives[] = {"30", "10", "3"};

std::string describe(const std::string& host, const std::string& port, const std::string& db) {
  std::string out = "host " + (host.empty() ? std::string("(default)") : host);
  if (!port.empty()) out += " port " + port;
  if (!db.empty()) out += " database " + db;
  return out;
}

std::string one_line(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  std::replace(s.begin(), s.end(), '\n', ' ');
  std::replace(s.begin(), s.end(), '\t', ' ');
  return s;
}

}  // namespace

// Commands that return no rows and queries that do both count as success; an empty Result does
// not.
bool Result::ok() const {
  if (!r_) return false;
  ExecStatusType st = PQresultStatus(r_.get());
  return st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK;
}

// The view points into libpq's result and must not be used after that is freed. An SQL NULL reads
// as empty text.
std::string_view Result::text(int row, int col) const {
  return {PQgetvalue(r_.get(), row, col),
          static_cast<std::size_t>(PQgetlength(r_.get(), row, col))};
}

// Results arrive as decimal text; an SQL NULL gives 0.
long long Result::integer(int row, int col) const {
  return std::strtoll(PQgetvalue(r_.get(), row, col), nullptr, 10);
}

long long Result::changed() const {
  const char* n = r_ ? PQcmdTuples(r_.get()) : "";
  // libpq gives an empty text for commands that have no row count, which becomes 0 here.
  return *n ? std::strtoll(n, nullptr, 10) : 0;
}

std::string Result::sqlstate() const {
  const char* s = r_ ? PQresultErrorField(r_.get(), PG_DIAG_SQLSTATE) : nullptr;
  return s ? s : "";
}

std::string Result::message() const {
  const char* s = r_ ? PQresultErrorField(r_.get(), PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  return s ? one_line(s) : "";
}

std::string scrub(std::string text, const std::string& secret) {
  if (secret.empty()) return text;
  // Stepping over the eight stars just written keeps a secret made of stars from matching its own
  // replacement for ever. The fixed width also hides the secret's length.
  for (std::size_t at = 0; (at = text.find(secret, at)) != std::string::npos; at += 8)
    text.replace(at, secret.size(), "********");
  return text;
}

namespace {

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The length of the text at `at` that spells `secret`, each byte as itself
// or percent-encoded (as a URI may write it); 0 when it does not.
std::size_t spelled_at(std::string_view text, std::size_t at, std::string_view secret) {
  // For the secret "a b" and the text "a%20b", i goes 1, 4, 5 and the length returned is 5.
  std::size_t i = at;
  for (char want : secret) {
    if (i < text.size() && text[i] == want) {
      ++i;
    } else if (i + 2 < text.size() && text[i] == '%' && hex(text[i + 1]) >= 0 &&
               hex(text[i + 2]) >= 0 &&
               static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])) == want) {
      i += 3;
    } else {
      return 0;
    }
  }
  return i - at;
}

// Calls hit(at, length) for each spelling of `secret` in `text`.
void each_spelling(std::string_view text, std::string_view secret,
                   const std::function<void(std::size_t, std::size_t)>& hit) {
  if (secret.empty()) return;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t n = spelled_at(text, at, secret);
    if (n == 0) {
      ++at;
      continue;
    }
    hit(at, n);
    // Going on after the whole spelling keeps hits from overlapping, and lets hit() overwrite the
    // part it was given.
    at += n;
  }
}

// The password's spellings in `conninfo` as written there (percent-encoded
// in a URI), besides the password itself.
std::vector<std::string> spellings(const std::string& conninfo, const std::string& secret) {
  std::vector<std::string> out;
  if (secret.empty()) return out;
  // The plain password is listed even if the string only has it encoded, since messages may quote
  // it decoded.
  out.push_back(secret);
  each_spelling(conninfo, secret, [&](std::size_t at, std::size_t n) {
    std::string s = conninfo.substr(at, n);
    if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
  });
  return out;
}

// A text libpq gave about a string it could not parse, its quoted parts
// (which may be pieces of the password) left out unless they are keywords
// or "=".
std::string unquoted(const std::string& text) {
  std::string out;
  PQconninfoOption* defaults = PQconndefaults();
  for (std::size_t at = 0; at < text.size();) {
    std::size_t open = text.find('"', at);
    std::size_t close = open == std::string::npos ? open : text.find('"', open + 1);
    if (close == std::string::npos) {
      out += text.substr(at);
      break;
    }
    std::string quoted = text.substr(open + 1, close - open - 1);
    bool shown = quoted == "=";
    for (PQconninfoOption* o = defaults; o && o->keyword; ++o)
      shown = shown || quoted == o->keyword;
    // A message such as: missing "=" after "abc" keeps its "=" but shows "..." in place of abc,
    // unless abc is a libpq keyword.
    out += text.substr(at, open + 1 - at) + (shown ? quoted : "...") + "\"";
    at = close + 1;
  }
  PQconninfoFree(defaults);
  return out;
}

}  // namespace

void hide_password(char* text) {
  char* err = nullptr;
  PQconninfoOption* opts = PQconninfoParse(text, &err);
  PQfreemem(err);
  if (!opts) return;
  // A copy, taken before the text it came from is overwritten.
  const std::string secret = option(opts, "password");
  PQconninfoFree(opts);
  // This view shares the memory being overwritten; each spelling is replaced by as many stars, so
  // the text keeps its length and later positions hold.
  const std::string_view all(text);
  each_spelling(all, secret,
                [&](std::size_t at, std::size_t n) { std::memset(text + at, '*', n); });
}

// Reads the string alone and connects to nothing; "" when it cannot be parsed.
std::string server_of(const std::string& conninfo) {
  char* err = nullptr;
  PQconninfoOption* opts = PQconninfoParse(conninfo.c_str(), &err);
  PQfreemem(err);
  if (!opts) return "";
  std::string out = describe(option(opts, "host"), option(opts, "port"), option(opts, "dbname"));
  PQconninfoFree(opts);
  return out;
}

bool Connection::open(const std::string& conninfo) {
  close();
  failure_.clear();
  char* err = nullptr;
  PQconninfoOption* opts = PQconninfoParse(conninfo.c_str(), &err);
  if (!opts) {
    failure_ = one_line(unquoted(err ? err : "invalid connection string"));
    PQfreemem(err);
    server_ = "(invalid connection string)";
    return false;
  }
  secrets_ = spellings(conninfo, option(opts, "password"));
  PQconninfoFree(opts);
  // Later keywords win over the expanded string: the encoding is ours; the
  // keepalives before it are defaults the string may override.
  const char* keys[] = {"keepalives", "keepalives_idle", "keepalives_interval", "keepalives_count",
                        "dbname",     "client_encoding", "application_name",    nullptr};
  const char* values[] = {"1",    kKeepalives[0], kKeepalives[1], kKeepalives[2], conninfo.c_str(),
                          "UTF8", "tarven",       nullptr};
  c_.reset(PQconnectdbParams(keys, values, 1));
  if (!c_) {
    failure_ = "out of memory";
    server_ = server_of(conninfo);
    return false;
  }
  const char* host = PQhost(c_.get());
  const char* port = PQport(c_.get());
  const char* db = PQdb(c_.get());
  server_ = hidden(describe(host ? host : "", port ? port : "", db ? db : ""));
  if (PQstatus(c_.get()) != CONNECTION_OK) {
    // Of several hosts none was as asked (up, the primary): name them all.
    const std::string all = server_of(conninfo);
    if (all.find(',') != std::string::npos) server_ = hidden(all);
    failure_ = one_line(hidden(PQerrorMessage(c_.get())));
    c_.reset();
    return false;
  }
  // The server's notices would land on the terminal's screen.
  PQsetNoticeProcessor(
      c_.get(), [](void*, const char*) {}, nullptr);
  // Every statement of the program names its own objects by schema; with
  // only pg_catalog on the path, no function, operator or type that another
  // role put in a schema of the connection's or the role's search_path can
  // stand in for the system's.
  if (!Result(PQexec(c_.get(), "SELECT pg_catalog.set_config('search_path', 'pg_catalog', false)"))
           .ok()) {
    failure_ = one_line(hidden(PQerrorMessage(c_.get())));
    c_.reset();
    return false;
  }
  keep_alive();
  return true;
}

std::string Connection::setting(const char* keyword) const {
  if (!c_) return "";
  PQconninfoOption* used = PQconninfo(c_.get());
  std::string v = option(used, keyword);
  PQconninfoFree(used);
  return v;
}

void Connection::keep_alive() {
  // The server probes as this side does, so that it ends the session (and
  // its holds) of a program whose machine or network went away. Over a Unix
  // socket the server ignores them.
  PQconninfoOption* used = PQconninfo(c_.get());
  std::vector<Param> values;
  const char* names[] = {"keepalives_idle", "keepalives_interval", "keepalives_count"};
  for (int i = 0; i < 3; ++i) {
    std::string v = option(used, names[i]);
    values.emplace_back(v.empty() ? kKeepalives[i] : v);
  }
  const bool on = option(used, "keepalives") != "0";
  PQconninfoFree(used);
  if (on)
    query(
        "SELECT set_config('tcp_keepalives_idle', $1, false), set_config("
        "'tcp_keepalives_interval', $2, false), set_config('tcp_keepalives_count', $3, false)",
        values);
}

std::string Connection::hidden(std::string text) const {
  for (const std::string& s : secrets_) text = scrub(std::move(text), s);
  return text;
}

void Connection::close() {
  settle_copy();
  c_.reset();
  prepared_.clear();
}

std::string Connection::error() const {
  settle_copy();
  if (!c_) return failure_.empty() ? "not connected" : failure_;
  return one_line(hidden(PQerrorMessage(c_.get())));
}

std::string Connection::identifier(const std::string& name) const {
  if (!c_) return "";
  char* q = PQescapeIdentifier(c_.get(), name.data(), name.size());
  if (!q) return "";
  std::string out(q);
  PQfreemem(q);
  return out;
}

Result Connection::checked(PGresult* r) {
  if (r && (PQresultStatus(r) == PGRES_FATAL_ERROR || PQresultStatus(r) == PGRES_BAD_RESPONSE)) {
    // Without a severity the error is libpq's own: the connection broke.
    const char* severity = PQresultErrorField(r, PG_DIAG_SEVERITY_NONLOCALIZED);
    if (!severity || std::strcmp(severity, "FATAL") == 0 || std::strcmp(severity, "PANIC") == 0) {
      failure_ = one_line(hidden(PQresultErrorMessage(r)));
      close();
    }
  }
  return Result(r);
}

Result Connection::exec(const char* sql) {
  settle_copy();
  return checked(c_ ? PQexec(c_.get(), sql) : nullptr);
}

bool Connection::prepared(const std::string& name) const {
  return std::find(prepared_.begin(), prepared_.end(), name) != prepared_.end();
}

bool Connection::prepare(const std::string& name, const std::string& sql) {
  if (prepared(name)) return true;
  settle_copy();
  if (!c_) return false;
  Result r = checked(PQprepare(c_.get(), name.c_str(), sql.c_str(), 0, nullptr));
  if (!r.ok()) return false;
  prepared_.push_back(name);
  return true;
}

namespace {

// Parameters in the shape libpq takes. The pointers lead into params, which must stay alive and
// unchanged until the call returns; an unset Param becomes a null pointer, which is SQL NULL.
struct Values {
  std::vector<const char*> values;
  std::vector<int> lengths;
  explicit Values(const std::vector<Param>& params) {
    values.reserve(params.size());
    lengths.reserve(params.size());
    for (const Param& p : params) {
      values.push_back(p ? p->c_str() : nullptr);
      lengths.push_back(p ? static_cast<int>(p->size()) : 0);
    }
  }
  int count() const { return static_cast<int>(values.size()); }
};

}  // namespace

Result Connection::run(const std::string& name, const std::vector<Param>& params) {
  settle_copy();
  if (!c_) return Result();
  Values v(params);
  return checked(PQexecPrepared(c_.get(), name.c_str(), v.count(), v.values.data(),
                                v.lengths.data(), nullptr, 0));
}

Result Connection::query(const std::string& sql, const std::vector<Param>& params) {
  settle_copy();
  if (!c_) return Result();
  Values v(params);
  return checked(PQexecParams(c_.get(), sql.c_str(), v.count(), nullptr, v.values.data(),
                              v.lengths.data(), nullptr, 0));
}

bool Connection::copy_in(const std::string& sql, std::function<bool(std::string&)> next) {
  settle_copy();
  copied_ = Result();
  if (!c_) return false;
  copier_ = std::thread([this, sql, next = std::move(next)] {
    PGconn* c = c_.get();
    PGresult* start = PQexec(c, sql.c_str());
    if (PQresultStatus(start) != PGRES_COPY_IN) {
      copied_ = Result(start);
      return;
    }
    PQclear(start);
    std::string piece;
    bool sent = true, more = true;
    while (sent && more) {
      piece.clear();
      more = next(piece);
      sent = piece.empty() || PQputCopyData(c, piece.data(), static_cast<int>(piece.size())) == 1;
    }
    PQputCopyEnd(c, sent ? nullptr : "the data could not be sent");
    // The statement's own result, then none.
    Result last;
    while (PGresult* r = PQgetResult(c)) last = Result(r);
    copied_ = std::move(last);
  });
  return true;
}

void Connection::settle_copy() const {
  if (copier_.joinable()) copier_.join();
  if (!ahead_sent_) return;
  ahead_sent_ = false;
  Result last;
  while (PGresult* r = c_ ? PQgetResult(c_.get()) : nullptr) last = Result(r);
  ahead_ = std::move(last);
}

bool Connection::prefetch(const std::string& name, const std::vector<Param>& params,
                          const void* owner) {
  settle_copy();
  ahead_ = Result();
  ahead_owner_ = nullptr;
  if (!c_) return false;
  Values v(params);
  if (!PQsendQueryPrepared(c_.get(), name.c_str(), v.count(), v.values.data(), v.lengths.data(),
                           nullptr, 0))
    return false;
  ahead_owner_ = owner;
  ahead_sent_ = true;
  return true;
}

Result Connection::prefetched(const void* owner) {
  if (owner == nullptr || owner != ahead_owner_) return Result();
  settle_copy();
  ahead_owner_ = nullptr;
  return std::move(ahead_);
}

Result Connection::copied() {
  settle_copy();
  Result out = std::move(copied_);
  copied_ = Result();
  return out;
}

bool Connection::stream(const std::string& sql, const std::vector<Param>& params) {
  settle_copy();
  if (!c_) return false;
  Values v(params);
  if (!PQsendQueryParams(c_.get(), sql.c_str(), v.count(), nullptr, v.values.data(),
                         v.lengths.data(), nullptr, 0))
    return false;
  if (PQsetSingleRowMode(c_.get())) return true;
  while (PGresult* r = PQgetResult(c_.get())) PQclear(r);
  return false;
}

Result Connection::next() { return checked(c_ ? PQgetResult(c_.get()) : nullptr); }

void Connection::cancel() {
  if (!c_) return;
  if (PGcancel* k = PQgetCancel(c_.get())) {
    char why[256];
    PQcancel(k, why, sizeof why);
    PQfreeCancel(k);
  }
}

}  // namespace pq
