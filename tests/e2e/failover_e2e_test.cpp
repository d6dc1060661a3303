// The real program on a primary with a streaming standby (scripts/pg.sh
// pair): the primary goes down between two adds. While no primary is up the
// add form's read of its code waits on the notice, or its write is refused
// with the record kept on the form; once the standby has taken over, the
// retry goes through and everything reported written is there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/e2e/program.h"
#include "tests/support/pg_pair.h"

namespace {

constexpr const char* kNotice = "The register's server cannot be reached";

bool gone(e2e::Tmux& t, const std::string& text) {
  return t.wait_until([&](const std::vector<std::string>& rows) {
    for (const std::string& r : rows)
      if (r.find(text) != std::string::npos) return false;
    return true;
  });
}

// The program on the pair, its agency ABC added, the add form open again.
class FailoverE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(pair.conninfo().empty());
    data.add_help();
    e2e::Launch launch = e2e::program("--data-dir " + data.dir());
    launch.env.emplace_back("TARVEN_DATABASE", pair.conninfo());
    a = std::make_unique<e2e::Tmux>(launch);
    ASSERT_TRUE(a->wait_for("Harrowdale : Main Menu")) << a->dump();
    a->keys({"Down", "Down", "Enter"});
    ASSERT_TRUE(a->wait_for("Harrowdale : Update Agency General Details")) << a->dump();
    enter_fields(*a, {"ABC", "Alpha Agency", "Reliable"});
    ASSERT_TRUE(a->wait_for("ABC   Alpha Agency")) << a->dump();
    a->keys({"IC"});
    ASSERT_TRUE(a->wait_for("Record will be Added")) << a->dump();
  }

  // Both adds shown, a third goes through on the new primary, and the
  // program ends normally.
  void carries_on() {
    ASSERT_TRUE(a->wait_for("BCD   Beta Agency")) << a->dump();
    ASSERT_TRUE(a->wait_for("ABC   Alpha Agency")) << a->dump();
    a->keys({"IC"});
    ASSERT_TRUE(a->wait_for("Record will be Added")) << a->dump();
    enter_fields(*a, {"CDE", "Gamma Agency", ""});
    ASSERT_TRUE(a->wait_for("CDE   Gamma Agency")) << a->dump();
    EXPECT_EQ(pg_test::sql(pair.standby(),
                           "SELECT string_agg(agencycode, ',' ORDER BY agencycode) FROM "
                           "tarven.agency"),
              std::vector<std::string>{"ABC,BCD,CDE"});
    a->keys({"Escape"});
    ASSERT_TRUE(a->wait_for("Harrowdale : Main Menu")) << a->dump();
    a->keys({"Escape"});
    ASSERT_TRUE(a->wait_exit()) << a->dump();
    EXPECT_EQ(a->exit_status(), 0);
  }

  pg_test::Pair pair;
  e2e::DataDir data{"failover"};
  std::unique_ptr<e2e::Tmux> a;
};

TEST_F(FailoverE2e, TheFormsReadWaitsOnTheNoticeUntilTheStandbyTookOver) {
  ASSERT_TRUE(pair.crash());
  // The code's duplicate check reads: no primary, so the notice, again on
  // a Retry while none is up.
  enter_fields(*a, {"BCD"});
  ASSERT_TRUE(a->wait_for(kNotice)) << a->dump();
  EXPECT_TRUE(a->wait_for("/standby/.s.PGSQL.5432\" failed: session is")) << a->dump();
  EXPECT_TRUE(a->wait_for("/primary/.s.PGSQL.5432\" failed: No such file")) << a->dump();
  a->keys({"r"});
  usleep(300 * 1000);
  ASSERT_TRUE(a->wait_for(kNotice)) << a->dump();
  ASSERT_TRUE(pair.promote());
  a->keys({"r"});
  ASSERT_TRUE(gone(*a, kNotice)) << a->dump();
  enter_fields(*a, {"Beta Agency", ""});
  carries_on();
}

TEST_F(FailoverE2e, TheAddRefusedWhileNoPrimaryIsUpGoesThroughOnRetry) {
  enter_fields(*a, {"BCD", "Beta Agency"});
  ASSERT_TRUE(a->wait_for("Name : Beta Agency")) << a->dump();
  ASSERT_TRUE(pair.crash());
  a->keys({"Enter"});  // the last field: the write
  ASSERT_TRUE(a->wait_for("'WRITE ERROR'")) << a->dump();
  a->keys({"Enter"});
  ASSERT_TRUE(gone(*a, "'WRITE ERROR'")) << a->dump();
  ASSERT_TRUE(a->wait_for("Name : Beta Agency")) << a->dump();
  ASSERT_TRUE(pair.promote());
  a->keys({"C-j"});
  carries_on();
}

}  // namespace
