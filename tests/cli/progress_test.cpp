// The progress line of a long run on a terminal: shown on stderr while it
// runs, gone when it ends. (Off a terminal nothing is shown: the other
// tests compare stderr whole.)
#include "runtime/types.h"
#include "tests/cli/support.h"
#include "tests/e2e/tmux.h"

namespace cli_test {
namespace {

class Progress : public Register {};

TEST_F(Progress, ALongImportOnATerminalShowsRowsRateAndTimeLeft) {
  sample();
  std::string csv = "AGENCYCODE,LOCATIONCODE,CNTCTDATE,INFO,NOTIFY,PRINT,MEMO\n";
  const std::string memo = "\"" + std::string(78, 'm') + "\n" + std::string(78, 'n') + "\"";
  for (int i = 0; i < 300000; ++i) {
    int y, m, d;
    dates::civil(100000 + i, y, m, d);
    char date[16];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", y, m, d);
    csv += std::string("ZED,02,") + date + ",Contact,N,Y," + memo + "\n";
  }
  write(path("many.csv"), csv);
  e2e::Tmux t({std::string("sh -c '") + TARVEN_PATH + " --data-dir " + dir() + " import contact " +
               path("many.csv") + "; sleep 30'"});
  ASSERT_EQ(t.error(), "");
  EXPECT_TRUE(t.wait_until(
      [](const std::vector<std::string>& rows) {
        for (const auto& r : rows)
          if (r.find("import: ") == 0 && r.find(" rows, ") != std::string::npos &&
              r.find(" rows/s, ") != std::string::npos && r.find(" s left") != std::string::npos)
            return true;
        return false;
      },
      20000))
      << t.dump();
  EXPECT_TRUE(t.wait_for("300000 added, 0 changed", 60000)) << t.dump();
  EXPECT_EQ(t.dump().find("rows/s"), std::string::npos) << t.dump();
}

}  // namespace
}  // namespace cli_test
