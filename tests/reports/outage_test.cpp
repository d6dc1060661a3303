// A report whose snapshot dies with its connection to the server stops
// there, with a line saying so, and the program goes on.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "data/globals.h"
#include "reports/engine.h"
#include "runtime/printer/printer.h"
#include "tests/support/pg_pair.h"
#include "tests/support/pg_server.h"
#include "tests/support/seed.h"

namespace {

std::string g_database;  // whose connections the report's read cuts
int g_read = 0;

// The 20th record read: the server drops the program's connection (a
// restart) and takes new ones at once.
void cut_at_the_20th() {
  if (++g_read != 20) return;
  pg_test::sql(pg_test::server_conninfo(),
               "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = $1 AND "
               "application_name = 'tarven'",
               {g_database});
}

const report::Structure kBody("L1 CR LF", {}, {{1, 1, 3, report::text(AGY.AGENCYCODE)}});
const report::Structure kEnd("L1 CR LF", {{1, 1, "END"}});

TEST(ReportOutage, AReportWhoseSnapshotDiedStopsWithALine) {
  pg_test::ScratchDatabase db;
  ASSERT_FALSE(db.conninfo().empty());
  pg_test::OnServer on(db.conninfo());
  for (int i = 100; i < 200; ++i) seed::agency({.code = std::to_string(i)});
  const std::string printed = on.dir() + "/PRN.TXT";
  printer::set_destination(printed);
  g_database = db.name();
  report::Declaration d{.name = "Agencies",
                        .file = &AGENCY,
                        .key = &AGENCYKEY,
                        .read = cut_at_the_20th,
                        .body = &kBody,
                        .end = &kEnd,
                        .page = report::Report{}};
  report::run(d);

  std::ifstream in(printed, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  std::string want = "\r\n\r\f\r";  // the printer's reset
  // What was read before the cut (two batches: 17 rows, then 68) prints,
  // all of one state; nothing after it.
  for (int i = 100; i < 185; ++i) want += std::to_string(i) + "\r\n";
  want += "\n\r*** Report stopped: the connection to the server was lost ***\n\r";
  EXPECT_EQ(all.str(), want);
  // The program reads on, on a new connection.
  EXPECT_FALSE(store::snapshot_lost());
  EXPECT_EQ(store::count(AGENCY), 100);
}

}  // namespace
