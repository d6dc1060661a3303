// The libpq wrapper on the test server: failures name the server and
// libpq's reason without the password, and data travels only as
// parameters.
#include "runtime/store/postgres/pq.h"

#include <gtest/gtest.h>

#include "tests/support/pg_server.h"

namespace {

TEST(Pq, AFailedConnectionNamesTheServerAndTheReasonButNeverThePassword) {
  const std::string server = pg_test::server_conninfo();
  struct Case {
    std::string conninfo;
    const char* reason;  // part of libpq's reason
    const char* server;  // part of server()
  } cases[] = {
      {"host=/nonexistent dbname=tarven password=sekret123", "No such file",
       "host /nonexistent port 5432 database tarven"},
      {"postgresql://tarven:sekret123@/tarven?host=/nonexistent", "No such file",
       "host /nonexistent"},
      // The server's own reason quotes the database name.
      {server + " dbname=sekret123 password=sekret123", "does not exist", "database ********"},
      {"host=/tmp port=notaport password=sekret123", "port", "host /tmp"},
      {"password=sekret123 nonsense", "", "(invalid connection string)"},
      // A URI's percent-encoded password, and one libpq cannot decode.
      {"postgresql://tarven:sek%72et123@/nodb?host=/nonexistent", "No such file",
       "host /nonexistent"},
      {"postgresql://tarven:sekret123%zz@/tarven", "percent", "(invalid connection string)"},
  };
  for (const Case& c : cases) {
    pq::Connection conn;
    ASSERT_FALSE(conn.open(c.conninfo)) << c.conninfo;
    EXPECT_NE(conn.error().find(c.reason), std::string::npos) << conn.error();
    for (const char* secret : {"sekret123", "sek%72et123"})
      EXPECT_EQ(conn.error().find(secret), std::string::npos) << conn.error();
    EXPECT_EQ(conn.error().find('\n'), std::string::npos) << conn.error();
    EXPECT_NE(conn.server().find(c.server), std::string::npos) << conn.server();
  }
}

TEST(Pq, APasswordOnTheCommandLineIsHiddenInPlace) {
  struct Case {
    const char* given;
    const char* shown;
  } cases[] = {
      {"host=/run dbname=reg password=sekret123", "host=/run dbname=reg password=*********"},
      {"postgresql://op:sekret123@db.example/reg", "postgresql://op:*********@db.example/reg"},
      {"postgresql://op:p%40ss@/reg?host=/run", "postgresql://op:******@/reg?host=/run"},
      {"postgresql://op:p%40ss@/reg?host=/run&password=p@ss",
       "postgresql://op:******@/reg?host=/run&password=****"},
      {"dbname=reg", "dbname=reg"},
      {"not a connection string", "not a connection string"},
  };
  for (const Case& c : cases) {
    std::string text = c.given;
    pq::hide_password(text.data());
    EXPECT_EQ(text, c.shown);
  }
}

// Keepalives are on unless the connection string says otherwise: a peer
// gone without a word is noticed within about a minute.
TEST(Pq, KeepalivesAreOnAndTheConnectionStringMayChangeThem) {
  pg_test::ScratchDatabase db;
  struct Case {
    std::string extra;
    const char *on, *idle, *interval, *count;
  } cases[] = {
      {"", "1", "30", "10", "3"},
      {" keepalives_idle=5 keepalives_count=2", "1", "5", "10", "2"},
      {" keepalives=0", "0", "30", "10", "3"},
  };
  for (const Case& c : cases) {
    pq::Connection conn;
    ASSERT_TRUE(conn.open(db.conninfo() + c.extra)) << conn.error();
    EXPECT_EQ(conn.setting("keepalives"), c.on) << c.extra;
    EXPECT_EQ(conn.setting("keepalives_idle"), c.idle) << c.extra;
    EXPECT_EQ(conn.setting("keepalives_interval"), c.interval) << c.extra;
    EXPECT_EQ(conn.setting("keepalives_count"), c.count) << c.extra;
  }
}

TEST(Pq, PreparedStatementsCarryDataAsParameters) {
  pg_test::ScratchDatabase db;
  pq::Connection c;
  ASSERT_TRUE(c.open(db.conninfo())) << c.error();
  EXPECT_NE(c.server().find("database " + db.name()), std::string::npos) << c.server();
  // The connection's search path holds only pg_catalog: names are given
  // with their schema.
  ASSERT_TRUE(c.exec("CREATE TABLE public.t(v text)").ok());
  ASSERT_TRUE(c.prepare("put", "INSERT INTO public.t(v) VALUES($1)"));
  ASSERT_TRUE(c.prepare("put", "ignored: prepared once"));
  const std::string hostile = "x'); DROP TABLE public.t; -- \\ é";
  EXPECT_EQ(c.run("put", {hostile}).changed(), 1);
  EXPECT_EQ(c.run("put", {std::nullopt}).changed(), 1);
  pq::Result r = c.query("SELECT v FROM public.t ORDER BY v NULLS LAST", {});
  ASSERT_EQ(r.rows(), 2);
  EXPECT_EQ(r.text(0, 0), hostile);
  EXPECT_TRUE(r.null(1, 0));
  EXPECT_EQ(c.query("INSERT INTO public.missing VALUES(1)", {}).sqlstate(), "42P01");
}

}  // namespace
