// The shared back end with several programs on one database: two sessions
// (or processes) on the test server at once.
#include "runtime/store/postgres/table.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <set>
#include <thread>

#include "data/globals.h"
#include "tests/support/pg_server.h"

namespace {

using store::pg::Point;
using store::pg::Row;
using store::pg::Session;
using store::pg::TableFile;

const unsigned char* rec(const void* p) { return static_cast<const unsigned char*>(p); }

// An agency record image with a code and name.
std::string agency(const char* code, const char* name = "") {
  AGY.AGENCYCODE = code;
  AGY.AGENCYNAME = name;
  AGY.RATING = "";
  return std::string(reinterpret_cast<const char*>(&AGY), sizeof AGY);
}

std::string name_of(const Row& r) {
  AgencyRecord a;
  std::memcpy(&a, r.record.data(), sizeof a);
  return a.AGENCYCODE.trimmed() + ":" + a.AGENCYNAME.trimmed();
}

class SharedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_globals();
    for (Session* s : {&one, &two}) ASSERT_EQ(s->connect(db.conninfo()), 0) << s->error();
    ASSERT_EQ(a1.create(), 0);
    ASSERT_EQ(a2.open(), 0);
  }

  Row add(TableFile& t, const char* code, const char* name = "") {
    std::string r = agency(code, name);
    Row row;
    EXPECT_EQ(t.add(rec(r.data()), nullptr, row), 0) << code;
    return row;
  }

  std::vector<std::string> all(TableFile& t) {
    std::vector<Row> rows;
    EXPECT_EQ(t.step(Point{}, 1, true, -1, 100, rows), 0);
    std::vector<std::string> out;
    for (const Row& r : rows) out.push_back(name_of(r));
    return out;
  }

  pg_test::ScratchDatabase db;
  Session one, two;
  TableFile a1{one, AGENCY.decl()}, a2{two, AGENCY.decl()};
};

TEST_F(SharedTest, AHoldIsExclusiveAndEndsWithItsHolder) {
  Row r = add(a1, "A");
  EXPECT_EQ(a1.hold(r.recno), 0);
  EXPECT_EQ(a1.hold(r.recno), 0);  // one's own hold again
  EXPECT_EQ(a2.hold(r.recno), store::pg::kRecordInUse);
  a1.release(r.recno);
  EXPECT_EQ(a2.hold(r.recno), 0);
  EXPECT_EQ(a1.hold(r.recno), store::pg::kRecordInUse);
  two.close();
  EXPECT_EQ(a1.hold(r.recno), 0);
  a1.release(r.recno);

  // A program killed while it holds the record frees it with its session.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  if (child == 0) {
    Session s;
    TableFile t(s, AGENCY.decl());
    char ok = s.connect(db.conninfo()) == 0 && t.open() == 0 && t.hold(r.recno) == 0 ? 'y' : 'n';
    (void)!write(ready[1], &ok, 1);
    pause();
    _exit(0);
  }
  char got = 0;
  ASSERT_EQ(read(ready[0], &got, 1), 1);
  EXPECT_EQ(got, 'y');
  EXPECT_EQ(a1.hold(r.recno), store::pg::kRecordInUse);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  int code = -1;
  for (int i = 0; i < 100 && (code = a1.hold(r.recno)) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(code, 0);
  close(ready[0]);
  close(ready[1]);
}

TEST_F(SharedTest, AChangeOfARecordAnotherHasChangedIsRefused) {
  Row r = add(a1, "A", "first");
  Row seen;
  ASSERT_EQ(a2.get(r.recno, seen), 0);
  std::string mine = agency("A", "mine");
  std::int64_t v1 = r.version;
  ASSERT_EQ(a1.put(r.recno, v1, rec(mine.data()), nullptr), 0);
  EXPECT_EQ(v1, r.version + 1);
  std::string theirs = agency("A", "theirs");
  std::int64_t v2 = seen.version;
  EXPECT_EQ(a2.put(r.recno, v2, rec(theirs.data()), nullptr), store::pg::kRecordChanged);
  EXPECT_EQ(v2, seen.version);
  EXPECT_EQ(a2.del(r.recno, seen.version), store::pg::kRecordChanged);
  EXPECT_EQ(all(a2), std::vector<std::string>{"A:mine"});
  // Read again, the change goes through; a deleted record is not there.
  ASSERT_EQ(a2.get(r.recno, seen), 0);
  v2 = seen.version;
  EXPECT_EQ(a2.put(r.recno, v2, rec(theirs.data()), nullptr), 0);
  EXPECT_EQ(a2.del(r.recno, v2), 0);
  EXPECT_EQ(a1.put(r.recno, v1, rec(mine.data()), nullptr), store::kNotAvailable);
  EXPECT_EQ(a1.del(r.recno, v1), store::kNotAvailable);
}

TEST_F(SharedTest, AddsAtOnceGetTheirOwnNumbersAndOneKeyOnce) {
  // Both add the same keys at the same moment: each key once, the other
  // program refused with the duplicate-key code; numbers never shared.
  std::vector<std::pair<int, int>> outcome(2 * 40);
  auto adder = [&](int who) {
    Session s;
    ASSERT_EQ(s.connect(db.conninfo()), 0);
    TableFile t(s, AGENCY.decl());
    ASSERT_EQ(t.open(), 0);
    for (int i = 0; i < 40; ++i) {
      AgencyRecord a;
      a.AGENCYCODE = std::to_string(i);
      a.AGENCYNAME = std::to_string(who);
      Row row;
      int code = t.add(rec(&a), nullptr, row);
      outcome[static_cast<std::size_t>(who * 40 + i)] = {code, row.recno};
    }
  };
  std::thread x(adder, 0), y(adder, 1);
  x.join();
  y.join();
  std::set<int> numbers;
  for (int i = 0; i < 40; ++i) {
    auto [c0, n0] = outcome[static_cast<std::size_t>(i)];
    auto [c1, n1] = outcome[static_cast<std::size_t>(40 + i)];
    EXPECT_TRUE((c0 == 0 && c1 == store::kDuplicate) || (c1 == 0 && c0 == store::kDuplicate))
        << i << ": " << c0 << " " << c1;
    numbers.insert(c0 == 0 ? n0 : n1);
  }
  EXPECT_EQ(numbers.size(), 40u);
  EXPECT_EQ(*numbers.rbegin(), 40);
}

TEST_F(SharedTest, DeletedNumbersAreReusedLowestFirst) {
  std::vector<Row> rows;
  for (const char* code : {"A", "B", "C", "D"}) rows.push_back(add(a1, code));
  ASSERT_EQ(a1.del(rows[2].recno, rows[2].version), 0);
  ASSERT_EQ(a2.del(rows[0].recno, rows[0].version), 0);
  EXPECT_EQ(add(a2, "E").recno, 1);
  EXPECT_EQ(add(a1, "F").recno, 3);
  EXPECT_EQ(add(a1, "G").recno, 5);
}

TEST_F(SharedTest, AReportSnapshotStaysAsItWasWhileAnotherWrites) {
  for (const char* code : {"A", "B", "C"}) add(a1, code);
  ASSERT_EQ(one.begin_snapshot(), 0);
  EXPECT_EQ(all(a1), (std::vector<std::string>{"A:", "B:", "C:"}));
  add(a2, "AA");
  Row b;
  ASSERT_EQ(a2.get(2, b), 0);
  ASSERT_EQ(a2.del(b.recno, b.version), 0);
  std::string w = agency("Z");
  Row r;
  EXPECT_EQ(a1.add(rec(w.data()), nullptr, r), store::kReadOnly);  // and the snapshot stays
  std::int64_t n = 0;
  EXPECT_EQ(a1.count(n), 0);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(all(a1), (std::vector<std::string>{"A:", "B:", "C:"}));
  std::string gone = agency("B");
  EXPECT_EQ(a1.get_key(rec(gone.data()), r), 0);
  one.end_snapshot();
  EXPECT_EQ(all(a1), (std::vector<std::string>{"A:", "AA:", "C:"}));
}

TEST_F(SharedTest, ALostConnectionIsReplacedAtTheNextWrite) {
  Row r = add(a1, "A", "before");
  ASSERT_EQ(a1.hold(r.recno), 0);
  pq::Result k = two.conn().query("SELECT pg_terminate_backend($1)",
                                  {std::to_string(one.conn().backend_pid())});
  ASSERT_TRUE(k.ok());
  std::string after = agency("A", "after");
  std::int64_t v = r.version;
  EXPECT_EQ(a1.put(r.recno, v, rec(after.data()), nullptr), 0);
  EXPECT_EQ(all(a2), std::vector<std::string>{"A:after"});
  // The hold was taken again on the new connection.
  EXPECT_EQ(a2.hold(r.recno), store::pg::kRecordInUse);
}

}  // namespace
