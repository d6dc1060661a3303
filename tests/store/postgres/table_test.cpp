// The shared back end at the store's seam with several programs on one
// database: two connections (or processes) on the test server at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <set>
#include <thread>

#include "data/globals.h"
#include "runtime/store/key.h"
#include "runtime/store/postgres/postgres.h"
#include "runtime/store/postgres/pq.h"
#include "tests/support/pg_server.h"

namespace {

using store::backend::Bound;
using store::backend::Order;
using store::backend::RowView;
using store::backend::RowWrite;

// One program on the database: its back end and its AGENCY table.
struct Program {
  explicit Program(const std::string& conninfo, bool make = false) {
    std::string message;
    b = store::pg::connect(conninfo, message);
    if (!b) {
      ADD_FAILURE() << message;
      return;
    }
    int code = make ? b->create(AGENCY.decl(), t) : b->open(AGENCY.decl(), t);
    EXPECT_EQ(code, 0);
  }

  static AgencyRecord record(const std::string& code, const std::string& name) {
    AgencyRecord a;
    a.AGENCYCODE = code;
    a.AGENCYNAME = name;
    return a;
  }

  // One write in a transaction of its own, as the store runs it.
  template <class Body>
  int in_transaction(Body body) {
    if (int code = t->begin()) return code;
    int code = body();
    if (code == 0) return t->commit();
    t->rollback();
    return code;
  }

  int add(const std::string& code, const std::string& name, std::int64_t& recno) {
    AgencyRecord a = record(code, name);
    std::string key;
    bool keyed = store::key_of(AGENCY.decl(), reinterpret_cast<unsigned char*>(&a), key);
    return in_transaction([&] {
      if (int c = t->allocate(recno)) return c;
      std::int64_t version = 0;
      return t->insert(
          recno, {reinterpret_cast<unsigned char*>(&a), nullptr, keyed ? &key : nullptr}, version);
    });
  }
  std::int64_t add(const std::string& code, const std::string& name = "") {
    std::int64_t recno = 0;
    EXPECT_EQ(add(code, name, recno), 0) << code;
    return recno;
  }

  int put(std::int64_t recno, std::int64_t version, const std::string& code,
          const std::string& name) {
    AgencyRecord a = record(code, name);
    std::string key;
    store::key_of(AGENCY.decl(), reinterpret_cast<unsigned char*>(&a), key);
    return in_transaction([&] {
      std::int64_t v = version;
      return t->update(recno, {reinterpret_cast<unsigned char*>(&a), nullptr, &key}, v);
    });
  }

  int del(std::int64_t recno) {
    return in_transaction([&] { return t->remove(recno); });
  }

  std::int64_t version(std::int64_t recno) {
    RowView r;
    EXPECT_EQ(t->get(recno, r), 0) << recno;
    return r.version;
  }

  // "code:name" of every keyed record in key order, read in small steps.
  std::vector<std::string> all(int dir = 1) {
    std::vector<std::string> out;
    Bound from;
    from.inf = dir > 0 ? -1 : 1;
    EXPECT_EQ(t->seek(Order::kKey, dir, -1, from), 0);
    RowView r;
    while (t->step(r) == 0) {
      AgencyRecord a;
      std::memcpy(&a, r.data, sizeof a);
      out.push_back(a.AGENCYCODE.trimmed() + ":" + a.AGENCYNAME.trimmed());
    }
    return out;
  }

  std::unique_ptr<store::backend::Backend> b;
  std::unique_ptr<store::backend::Table> t;
};

// The server frees a hold once it has seen its session end, a moment after
// the program ended: the hold as it is within five seconds.
int hold_soon(store::backend::Table& t, std::int64_t recno) {
  int code = -1;
  for (int i = 0; i < 100 && (code = t.hold(recno)) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return code;
}

class SharedTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_globals(); }
  pg_test::ScratchDatabase db;
  Program one{db.conninfo(), true}, two{db.conninfo()};
};

TEST_F(SharedTest, AHoldIsExclusiveAndEndsWithItsHolder) {
  std::int64_t r = one.add("A");
  EXPECT_EQ(one.t->hold(r), 0);
  EXPECT_EQ(one.t->hold(r), 0);  // one's own hold again
  EXPECT_EQ(two.t->hold(r), store::kInUse);
  one.t->release(r);
  EXPECT_EQ(two.t->hold(r), 0);
  EXPECT_EQ(one.t->hold(r), store::kInUse);
  two.t.reset();
  two.b.reset();  // the program ends
  EXPECT_EQ(hold_soon(*one.t, r), 0);
  one.t->release(r);

  // A program killed while it holds the record frees it with its session.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  if (child == 0) {
    Program p(db.conninfo());
    char ok = p.t && p.t->hold(r) == 0 ? 'y' : 'n';
    (void)!write(ready[1], &ok, 1);
    pause();
    _exit(0);
  }
  char got = 0;
  ASSERT_EQ(read(ready[0], &got, 1), 1);
  EXPECT_EQ(got, 'y');
  EXPECT_EQ(one.t->hold(r), store::kInUse);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(hold_soon(*one.t, r), 0);
  close(ready[0]);
  close(ready[1]);
}

TEST_F(SharedTest, AChangeOfARecordAnotherHasChangedIsRefused) {
  std::int64_t r = one.add("A", "first");
  const std::int64_t seen = two.version(r);
  ASSERT_EQ(one.put(r, one.version(r), "A", "mine"), 0);
  EXPECT_EQ(two.put(r, seen, "A", "theirs"), store::kChanged);
  EXPECT_EQ(two.all(), std::vector<std::string>{"A:mine"});
  // Read again, the change goes through.
  EXPECT_EQ(two.put(r, two.version(r), "A", "theirs"), 0);
  EXPECT_EQ(one.all(), std::vector<std::string>{"A:theirs"});
  // A version never comes back, not for a record put back in the same
  // number (an undo's); a deleted number is never handed out again.
  const std::int64_t old = one.version(r);
  store::backend::RecnoState state;
  ASSERT_EQ(one.t->get_state(r, state), 0);
  ASSERT_EQ(two.del(r), 0);
  EXPECT_EQ(one.put(r, old, "A", "mine"), store::kNotAvailable);
  EXPECT_GT(two.add("B"), r);
  ASSERT_EQ(two.in_transaction([&] { return two.t->put_state(state); }), 0);
  EXPECT_EQ(one.put(r, old, "A", "mine"), store::kChanged);
  EXPECT_EQ(one.all(), (std::vector<std::string>{"A:theirs", "B:"}));
}

TEST_F(SharedTest, AddsAtOnceGetTheirOwnNumbersAndOneKeyOnce) {
  // Both add the same keys at the same moment: each key once, the other
  // program refused with the duplicate-key code; numbers never shared.
  constexpr int kKeys = 40;
  std::vector<std::pair<int, std::int64_t>> outcome(2 * kKeys);
  auto adder = [&](int who) {
    Program p(db.conninfo());
    for (int i = 0; i < kKeys; ++i) {
      auto& [code, recno] = outcome[static_cast<std::size_t>(who * kKeys + i)];
      code = p.add(std::to_string(i), std::to_string(who), recno);
    }
  };
  std::thread x(adder, 0), y(adder, 1);
  x.join();
  y.join();
  std::set<std::int64_t> numbers;
  for (int i = 0; i < kKeys; ++i) {
    auto [c0, n0] = outcome[static_cast<std::size_t>(i)];
    auto [c1, n1] = outcome[static_cast<std::size_t>(kKeys + i)];
    EXPECT_TRUE((c0 == 0 && c1 == store::kDuplicate) || (c1 == 0 && c0 == store::kDuplicate))
        << i << ": " << c0 << " " << c1;
    numbers.insert(c0 == 0 ? n0 : n1);
  }
  EXPECT_EQ(numbers.size(), static_cast<std::size_t>(kKeys));
  EXPECT_LE(*numbers.rbegin(), 2 * kKeys);  // a refused add leaves a gap at most
}

TEST_F(SharedTest, DeleteOfAParentAndAddOfItsChildCannotBothWin) {
  // A delete checks for children under the parent's lock; an add checks
  // for the parent under the same lock. Whichever locks first wins; the
  // other sees its outcome.
  std::int64_t parent = one.add("P");
  for (int first : {0, 1}) {
    std::int64_t p = first == 0 ? parent : one.add("P");
    Program* deleter = first == 0 ? &one : &two;
    Program* adder = first == 0 ? &two : &one;
    ASSERT_EQ(deleter->t->begin(), 0);
    ASSERT_EQ(deleter->t->lock(p), 0);
    std::thread child([&] {
      ASSERT_EQ(adder->t->begin(), 0);
      int code = adder->t->lock(p);  // waits for the delete's commit
      EXPECT_EQ(code, store::kNotFound);
      adder->t->rollback();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(deleter->t->remove(p), 0);
    ASSERT_EQ(deleter->t->commit(), 0);
    child.join();
    EXPECT_EQ(one.all(), std::vector<std::string>{}) << first;
  }
}

// A parent read for a child's write holds off the parent's delete (not a
// change of its other fields) until the child's commit; a lock wait past
// the bound is refused with the code of a record in use, naming who has it.
// So does a hold.
TEST_F(SharedTest, AParentReadForAChildHoldsOffItsDeleteAndALongWaitIsRefused) {
  const std::int64_t p = one.add("P", "parent");
  AgencyRecord parent = Program::record("P", "");
  std::string key;
  ASSERT_TRUE(store::key_of(AGENCY.decl(), reinterpret_cast<unsigned char*>(&parent), key));
  ASSERT_EQ(two.t->begin(), 0);
  RowView row;
  ASSERT_EQ(two.t->find_parent(key, row), 0);
  EXPECT_EQ(row.recno, p);

  one.b->set_lock_wait(300);
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_EQ(one.t->begin(), 0);
  EXPECT_EQ(one.t->lock(p), store::kInUse);
  const auto waited = std::chrono::steady_clock::now() - asked;
  one.t->rollback();
  EXPECT_GE(waited, std::chrono::milliseconds(250));
  EXPECT_LT(waited, std::chrono::milliseconds(3000));
  EXPECT_EQ(one.t->holder().rfind("by ", 0), 0u) << one.t->holder();
  EXPECT_NE(one.t->holder().find(" since "), std::string::npos) << one.t->holder();
  EXPECT_EQ(one.del(p), store::kInUse);
  EXPECT_EQ(one.put(p, one.version(p), "P", "renamed"), 0);

  ASSERT_EQ(two.t->commit(), 0);
  EXPECT_EQ(one.del(p), 0);
  ASSERT_EQ(two.t->begin(), 0);
  EXPECT_EQ(two.t->find_parent(key, row), store::kNotFound);
  two.t->rollback();

  const std::int64_t q = one.add("Q");
  ASSERT_EQ(two.t->hold(q), 0);
  EXPECT_EQ(one.t->hold(q), store::kInUse);
  EXPECT_EQ(one.t->holder().rfind("by ", 0), 0u) << one.t->holder();
  EXPECT_NE(one.t->holder().find(" since "), std::string::npos) << one.t->holder();
}

// Through the store: a put refused because another program changed the
// record writes nothing, and goes on refusing until the record is read
// again; read again, the next put is checked against the version now
// current and keeps what the other wrote.
TEST_F(SharedTest, AChangeRefusedAsChangedRevertsNothingOfTheOthers) {
  std::string why;
  auto medium = store::pg::connect(db.conninfo(), why);
  ASSERT_TRUE(medium) << why;
  store::backend::set_backend(std::move(medium));
  ASSERT_EQ(store::open(AGENCY), 0) << store::error();
  AGY.AGENCYCODE = "A2";
  AGY.AGENCYNAME = "Agency two";
  AGY.RATING = "2";
  ASSERT_EQ(store::add(AGENCY), 0);
  const std::int32_t recno = store::pointer(AGENCY);
  two.put(recno, two.version(recno), "A2", "Import 1");

  AGY.AGENCYNAME = "Screen 1wo";
  EXPECT_EQ(store::put(AGENCY), store::kChanged);
  EXPECT_EQ(store::error(), "RECORD CHANGED BY ANOTHER USER");
  EXPECT_EQ(store::put(AGENCY), store::kChanged);
  EXPECT_EQ(two.all(), std::vector<std::string>{"A2:Import 1"});
  ASSERT_EQ(store::get(AGENCY, recno), 0);
  EXPECT_EQ(AGY.AGENCYNAME.trimmed(), "Import 1");
  AGY.RATING = "7";
  EXPECT_EQ(store::put(AGENCY), 0);
  EXPECT_EQ(two.all(), std::vector<std::string>{"A2:Import 1"});
  RowView r;
  ASSERT_EQ(two.t->get(recno, r), 0);
  AgencyRecord now;
  std::memcpy(&now, r.data, sizeof now);
  EXPECT_EQ(now.RATING.trimmed(), "7");
  store::close_all();
}

TEST_F(SharedTest, NumbersComeFromASequenceThatPassesEveryNumberInUse) {
  // No number is handed out twice, deleted or not, and the sequence is
  // moved past rows another tool inserted (and made when missing).
  std::vector<std::int64_t> n;
  for (const char* code : {"A", "B", "C", "D"}) n.push_back(one.add(code));
  EXPECT_EQ(n, (std::vector<std::int64_t>{1, 2, 3, 4}));
  ASSERT_EQ(one.del(n[2]), 0);
  ASSERT_EQ(two.del(n[0]), 0);
  EXPECT_EQ(two.add("E"), 5);
  EXPECT_EQ(one.add("F"), 6);
  pq::Connection c;
  ASSERT_TRUE(c.open(db.conninfo()));
  ASSERT_TRUE(c.exec("INSERT INTO tarven.agency(recno, agencycode) VALUES(40, 'X')").ok());
  ASSERT_TRUE(c.exec("DROP SEQUENCE tarven.agency_recno").ok());
  ASSERT_TRUE(c.exec("INSERT INTO tarven.deleted(name, recno) VALUES('agency', 50)").ok());
  Program three(db.conninfo());
  EXPECT_EQ(three.add("G"), 51);
  ASSERT_TRUE(c.exec("INSERT INTO tarven.agency(recno, agencycode) VALUES(60, 'Y')").ok());
  Program four(db.conninfo());
  EXPECT_EQ(four.add("H"), 61);
}

TEST_F(SharedTest, BulkLookupsLockTheirParentsAndBulkAddsAreAllOrNothing) {
  const std::int64_t a = one.add("A");
  auto key = [](const char* code) {
    AgencyRecord r = Program::record(code, "");
    std::string k;
    store::key_of(AGENCY.decl(), reinterpret_cast<unsigned char*>(&r), k);
    return k;
  };
  // Found under FOR KEY SHARE: another program's delete waits for the end.
  ASSERT_EQ(two.t->begin(), 0);
  std::vector<std::int64_t> found;
  ASSERT_EQ(two.t->find_keys({key("Z"), key("A")}, true, found), 0);
  EXPECT_EQ(found, (std::vector<std::int64_t>{0, a}));
  std::atomic<bool> deleted{false};
  std::thread remover([&] {
    EXPECT_EQ(one.del(a), 0);
    deleted = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(deleted);
  // Rows added in one go, in fresh numbers, with the lookups' transaction.
  AgencyRecord rows[2] = {Program::record("C", "c"), Program::record("D", "d")};
  std::vector<RowWrite> writes;
  std::string keys[2];
  for (int i = 0; i < 2; ++i) {
    keys[i] = key(i == 0 ? "C" : "D");
    writes.push_back({reinterpret_cast<unsigned char*>(&rows[i]), nullptr, &keys[i]});
  }
  std::vector<std::int64_t> numbers;
  ASSERT_EQ(two.t->insert_rows(writes, numbers), 0);
  EXPECT_EQ(numbers.size(), 2u);
  EXPECT_GT(numbers.front(), a);
  ASSERT_EQ(two.t->commit(), 0);
  remover.join();
  EXPECT_TRUE(deleted);
  EXPECT_EQ(one.all(), (std::vector<std::string>{"C:c", "D:d"}));
  // A key already held anywhere in the rows: none of them is written, and
  // the failure names the duplicate whichever statement meets it.
  rows[0] = Program::record("E", "e");
  keys[0] = key("E");
  ASSERT_EQ(two.t->begin(), 0);
  int code = two.t->insert_rows(writes, numbers);
  if (code == 0) code = two.t->commit();
  EXPECT_EQ(code, store::kDuplicate);
  if (two.t->active()) two.t->rollback();
  EXPECT_EQ(one.all(), (std::vector<std::string>{"C:c", "D:d"}));
}

TEST_F(SharedTest, AKeyOrderWalkReadsAheadAndStillSeesEveryRowOnce) {
  // Enough rows for batches that are sent ahead; reads of single rows in
  // between, and another program's adds, must neither lose nor repeat one.
  constexpr int kRows = 4000;
  std::vector<AgencyRecord> rows;
  std::vector<std::string> keys(kRows);
  std::vector<RowWrite> writes;
  rows.reserve(kRows);
  const char* digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (int i = 0; i < kRows; ++i) {
    const std::string code = {digits[i / 1296], digits[i / 36 % 36], digits[i % 36]};
    rows.push_back(Program::record(code, ""));
    store::key_of(AGENCY.decl(), reinterpret_cast<unsigned char*>(&rows.back()), keys[i]);
    writes.push_back({reinterpret_cast<unsigned char*>(&rows.back()), nullptr, &keys[i]});
  }
  std::vector<std::int64_t> numbers;
  ASSERT_EQ(one.in_transaction([&] { return one.t->insert_rows(writes, numbers); }), 0);
  Bound from;
  ASSERT_EQ(one.t->seek(Order::kKey, 1, -1, from), 0);
  RowView r;
  std::string last;
  int seen = 0;
  while (one.t->step(r) == 0) {
    const std::string key(reinterpret_cast<const char*>(r.key), r.key_size);
    EXPECT_LT(last, key);
    last = key;
    ++seen;
    RowView other;
    if (seen % 97 == 0) {
      EXPECT_EQ(one.t->get(numbers[0], other), 0);
    }
    if (seen == 2000) two.add("ZZZ");
  }
  EXPECT_EQ(seen, kRows + 1);  // the add beyond the point is met too
}

TEST_F(SharedTest, AReportSnapshotStaysAsItWasWhileAnotherWrites) {
  // More records than one read brings, so that the walk reads on while the
  // other program writes.
  std::vector<std::string> before;
  for (int i = 0; i < 60; ++i) {
    std::string code = std::to_string(100 + i);
    one.add(code);
    before.push_back(code + ":");
  }
  ASSERT_EQ(one.b->begin_snapshot(), 0);
  Bound from;
  ASSERT_EQ(one.t->seek(Order::kKey, 1, -1, from), 0);
  std::vector<std::string> walked;
  RowView r;
  for (int i = 0; one.t->step(r) == 0; ++i) {
    AgencyRecord a;
    std::memcpy(&a, r.data, sizeof a);
    walked.push_back(a.AGENCYCODE.trimmed() + ":");
    if (i == 5) {
      two.add("ZZ");
      ASSERT_EQ(two.del(40), 0);
    }
  }
  EXPECT_EQ(walked, before);
  std::int64_t n = 0;
  EXPECT_EQ(one.t->count(n), 0);
  EXPECT_EQ(n, 60);
  EXPECT_EQ(one.t->begin(), store::kReadOnly);  // and the snapshot stays
  EXPECT_EQ(one.all(), before);
  one.b->end_snapshot();
  EXPECT_EQ(one.all().size(), 60u);
  EXPECT_EQ(one.all(-1).front(), "ZZ:");
}

TEST_F(SharedTest, ALostConnectionIsReplacedAtTheNextWrite) {
  std::int64_t r = one.add("A", "before");
  ASSERT_EQ(one.t->hold(r), 0);
  // The server ends the session that holds the record (a restart, a
  // network cut).
  {
    pq::Connection c;
    ASSERT_TRUE(c.open(db.conninfo()));
    pq::Result k = c.query(
        "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = current_database() "
        "AND pid <> pg_backend_pid() AND application_name LIKE 'tarven%' AND backend_type = "
        "'client "
        "backend' AND pid IN (SELECT pid FROM pg_locks WHERE locktype = 'advisory')",
        {});
    ASSERT_TRUE(k.ok()) << c.error();
    ASSERT_EQ(k.rows(), 1);
  }
  EXPECT_EQ(one.put(r, one.version(r), "A", "after"), 0);
  EXPECT_EQ(two.all(), std::vector<std::string>{"A:after"});
  // The hold was taken again on the new connection.
  EXPECT_EQ(two.t->hold(r), store::kInUse);
}

}  // namespace
