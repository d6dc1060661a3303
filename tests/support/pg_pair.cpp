/*
 * Gives a failover test its hold on two servers and on the program's store. Pair reads the
 * connection strings from the state directory and hands crash and promote to the script, while sql
 * works over a connection of its own, apart from the store's. OnServer switches the process-wide
 * store, globals and exit hook to one database, so two of them must not overlap. Most failures
 * here are recorded without stopping the test, so callers go on with empty results.
 */
#include "tests/support/pg_pair.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "data/globals.h"
#include "runtime/fatal.h"
#include "runtime/store/postgres/postgres.h"

namespace pg_test {
namespace {

std::string first_line(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  if (line.empty()) ADD_FAILURE() << "no server pair: " << path << " is missing";
  return line;
}

bool script(const char* verb, const std::string& state) {
  const std::string command = std::string(TARVEN_PG_SCRIPT) + " " + verb + " '" + state + "'";
  // Blocks until the script has ended, so the server's new state can be relied on when this
  // returns true.
  const int status = std::system(command.c_str());
  EXPECT_EQ(status, 0) << command;
  return status == 0;
}

}  // namespace

Pair::Pair() {
  const char* state = std::getenv("TARVEN_PG_PAIR");
  if (state == nullptr || *state == '\0') {
    ADD_FAILURE() << "TARVEN_PG_PAIR is not set (the test runs under its CTest pair fixture)";
    // The strings all stay empty; a constructor cannot end the test itself.
    return;
  }
  state_ = state;
  conninfo_ = first_line(state_ + "/conninfo");
  primary_ = first_line(state_ + "/primary");
  standby_ = first_line(state_ + "/standby");
}

bool Pair::crash() const { return script("crash", state_); }
bool Pair::promote() const { return script("promote", state_); }

std::vector<std::string> sql(const std::string& conninfo, const std::string& text,
                             const std::vector<std::string>& params) {
  std::vector<std::string> out;
  PGconn* c = PQconnectdb(conninfo.c_str());
  if (PQstatus(c) != CONNECTION_OK) {
    ADD_FAILURE() << conninfo << ": " << PQerrorMessage(c);
    // libpq wants PQfinish even for a connection that failed.
    PQfinish(c);
    return out;
  }
  std::vector<const char*> values;
  values.reserve(params.size());
  // These pointers borrow from params, which outlives the call. With no types, lengths or formats
  // given, every parameter goes as text and the server infers its type.
  for (const std::string& p : params) values.push_back(p.c_str());
  PGresult* r = PQexecParams(c, text.c_str(), static_cast<int>(values.size()), nullptr,
                             values.data(), nullptr, nullptr, 0);
  if (PQresultStatus(r) == PGRES_TUPLES_OK) {
    // Each value is copied before PQclear frees it. An SQL NULL comes out as an empty string,
    // unlike in query_one.
    for (int i = 0; i < PQntuples(r); ++i) out.emplace_back(PQgetvalue(r, i, 0));
  } else if (PQresultStatus(r) != PGRES_COMMAND_OK) {
    ADD_FAILURE() << text << ": " << PQresultErrorMessage(r);
  }
  PQclear(r);
  PQfinish(c);
  return out;
}

namespace {
[[noreturn]] void throw_ended(int status, const std::string& message) {
  throw Ended{status, message};
}
}  // namespace

OnServer::OnServer(const std::string& conninfo) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "tarven-failover-XXXXXX").string();
  EXPECT_NE(mkdtemp(tmpl.data()), nullptr);
  dir_ = tmpl;
  store::close_all();
  reset_globals();
  store::set_directory(dir_);
  rt::set_exit_hook(throw_ended);
  std::string message;
  auto medium = store::pg::connect(conninfo, message);
  EXPECT_TRUE(medium) << message;
  // The back end has to be in place before create, so that AGENCY is made in the database.
  store::backend::set_backend(std::move(medium));
  EXPECT_EQ(store::create(AGENCY), 0);
}

OnServer::~OnServer() {
  store::close_all();
  store::backend::set_backend(nullptr);
  rt::set_exit_hook(nullptr);
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

}  // namespace pg_test
