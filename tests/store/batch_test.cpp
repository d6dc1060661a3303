// Batches: several files written in one transaction, made durable together
// or left exactly as they were, whatever write or sync fails on the way.
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/store/fixture.h"
#include "tests/support/fault.h"

namespace store_test {
namespace {

// A record's number as compared: on a server an add's number is fresh
// from a sequence (another in every run of the same work), so only the
// seeded records' numbers are compared there.
std::string number(store::File& f) {
  const std::int32_t n = store::pointer(f);
#ifdef STORE_TEST_ON_POSTGRES
  if (n > 3) return "new";
#endif
  return std::to_string(n);
}

// Both files as the store reads them, in record-number order.
std::string contents() {
  std::string out;
  store::set(AGENCY);
  while (store::next(AGENCY) == 0) out += number(AGENCY) + ":" + AGY.AGENCYCODE.trimmed() + ",";
  out += "|";
  store::set(CONTACT);
  while (store::next(CONTACT) == 0)
    out += number(CONTACT) + ":" + CON.AGENCYCODE.trimmed() + std::to_string(CON.CNTCTDATE) +
           CON.INFO.trimmed() + ",";
  return out;
}

class Batch : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    seed();
  }
  // Both files made afresh and left open.
  void seed() {
    store::close_all();
    std::filesystem::remove(path("AGENCY.DAT"));
    std::filesystem::remove(path("CONTACT.DAT"));
    ASSERT_EQ(store::create(AGENCY), 0);
    ASSERT_EQ(store::create(CONTACT), 0);
    for (const char* code : {"A1", "A2", "A3"}) {
      seed::buffer(seed::Agency{.code = code});
      ASSERT_EQ(store::add(AGENCY), 0);
      seed::buffer(seed::Contact{.agency = code, .location = "01", .date = 1, .notify = "N"});
      ASSERT_EQ(store::add(CONTACT), 0);
    }
    ASSERT_EQ(store::get(AGENCY, 2), 0);
    ASSERT_EQ(store::del(AGENCY), 0);  // number 2 is free for reuse
  }
  void TearDown() override {
    store::rollback();
    store::fault::uninstall();
    StoreTest::TearDown();
  }
  // The batch's work run by a child process on the files made afresh, killed
  // at its n-th sync: whether it was (else it committed).
  bool killed_at_sync(int n) {
    seed();
    store::close_all();
    pid_t pid = ::fork();
    if (pid == 0) {
      int rc = store::open(AGENCY) | store::open(CONTACT);
      store::fault::kill_at_sync_after(n);
      if (rc == 0) rc = store::begin({&AGENCY, &CONTACT});
      if (rc == 0) rc = work();
      if (rc == 0) rc = store::commit();
      ::_exit(rc == 0 ? 0 : 1);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0));
    return WIFSIGNALED(status);
  }
  // Files on the fault-injecting VFS, made afresh, and what they hold before
  // the batch's work and after it.
  void faulty(std::string& before, std::string& after) {
    store::fault::install();
    seed();
    before = contents();
    ASSERT_EQ(store::begin({&AGENCY, &CONTACT}), 0);
    ASSERT_EQ(work(), 0);
    after = contents();
    store::rollback();
  }
  // The batch's work: an add reusing a free number, adds of new numbers, a
  // put and a delete of records that were there before, on both files.
  static int work() {
    for (int i = 0; i < 40; ++i) {
      seed::buffer(seed::Agency{.code = ("N" + std::to_string(i)).c_str()});
      if (int rc = store::add(AGENCY)) return rc;
      seed::buffer(seed::Contact{.agency = "N", .location = "02", .date = i + 10, .notify = "N"});
      if (int rc = store::add(CONTACT)) return rc;
    }
    if (store::get(CONTACT, 1) != 0) return -1;
    CON.INFO = "changed";
    if (int rc = store::put(CONTACT)) return rc;
    if (store::get(AGENCY, 3) != 0) return -1;
    return store::del(AGENCY);
  }
};

TEST_F(Batch, CommitKeepsAllAndRollbackNone) {
  const std::string before = contents();
  ASSERT_EQ(store::begin({&AGENCY, &CONTACT}), 0);
  EXPECT_EQ(store::begin({&AGENCY}), store::kAlreadyOpen);
  ASSERT_EQ(work(), 0);
  // A refused write inside the batch is undone alone; the batch goes on.
  seed::buffer(seed::Agency{.code = "A1"});
  EXPECT_EQ(store::add(AGENCY), store::kDuplicate);
  const std::string during = contents();
  store::rollback();
  EXPECT_EQ(store::pointer(AGENCY), 0);
  EXPECT_EQ(contents(), before);

  ASSERT_EQ(store::begin({&AGENCY, &CONTACT}), 0);
  ASSERT_EQ(work(), 0);
  ASSERT_EQ(store::commit(), 0);
  store::close_all();
  ASSERT_EQ(store::open(AGENCY), 0);
  ASSERT_EQ(store::open(CONTACT), 0);
  EXPECT_EQ(contents(), during);
  EXPECT_EQ(stray_files(dir_), "");
  // A refused add inside a batch keeps the free number it was given, also
  // one that the batch itself freed.
  ASSERT_EQ(store::begin({&AGENCY}), 0);
  seed::buffer(seed::Agency{.code = "X0"});  // takes the free number 2
  ASSERT_EQ(store::add(AGENCY), 0);
  seed::buffer(seed::Agency{.code = "X2"});
  ASSERT_EQ(store::add(AGENCY), 0);
  const std::int32_t freed = store::pointer(AGENCY);
  seed::buffer(seed::Agency{.code = "X4"});
  ASSERT_EQ(store::add(AGENCY), 0);
  ASSERT_EQ(store::get(AGENCY, freed), 0);
  ASSERT_EQ(store::del(AGENCY), 0);
  seed::buffer(seed::Agency{.code = "A1"});
  EXPECT_EQ(store::add(AGENCY), store::kDuplicate);
  seed::buffer(seed::Agency{.code = "X3"});
  ASSERT_EQ(store::add(AGENCY), 0);
#ifndef STORE_TEST_ON_POSTGRES
  EXPECT_EQ(store::pointer(AGENCY), freed);
#else
  EXPECT_GT(store::pointer(AGENCY), freed);  // never a deleted number
#endif
  store::rollback();
  EXPECT_EQ(contents(), during);
  // Closing a file of a batch abandons the batch.
  ASSERT_EQ(store::begin({&AGENCY, &CONTACT}), 0);
  seed::buffer(seed::Agency{.code = "Q1"});
  ASSERT_EQ(store::add(AGENCY), 0);
  seed::buffer(seed::Contact{.agency = "Q1", .location = "01", .date = 1, .notify = "N"});
  ASSERT_EQ(store::add(CONTACT), 0);
  store::close(CONTACT);
  ASSERT_EQ(store::open(CONTACT), 0);
  EXPECT_EQ(contents(), during);
}

// A fault at every write and every sync from begin to commit, in turn: the
// commit either reports success with everything there, or a failure with
// both files as before begin, also after the files are opened again.
TEST_F(Batch, AFaultAnywhereLeavesBothFilesAsBefore) {
  SKIP_WITHOUT_FILES_OF_THEIR_OWN(AGENCY.decl(), "file to inject faults under");
  std::string before, after;
  ASSERT_NO_FATAL_FAILURE(faulty(before, after));
  struct Kind {
    const char* name;
    void (*arm)(int);
  };
  const Kind kinds[] = {
      {"disk full", [](int n) { store::fault::fail_writes_after(n, SQLITE_FULL); }},
      {"write error", [](int n) { store::fault::fail_writes_after(n, SQLITE_IOERR_WRITE); }},
      {"sync error", [](int n) { store::fault::fail_syncs_after(n); }},
  };
  for (const Kind& k : kinds) {
    for (int n = 0;; ++n) {
      SCOPED_TRACE(std::string(k.name) + " after " + std::to_string(n));
      ASSERT_LT(n, 400);
      store::fault::clear();
      k.arm(n);
      int rc = store::begin({&AGENCY, &CONTACT});
      if (rc == 0) rc = work();
      rc = rc == 0 ? store::commit() : (store::rollback(), rc);
      const bool hit = store::fault::injected() > 0;
      store::fault::clear();
      if (rc == 0) {
        EXPECT_EQ(contents(), after);
      } else {
        EXPECT_EQ(contents(), before);
      }
      store::close_all();
      EXPECT_EQ(stray_files(dir_), "");
      ASSERT_EQ(store::open(AGENCY), 0);
      ASSERT_EQ(store::open(CONTACT), 0);
      EXPECT_EQ(contents(), rc == 0 ? after : before);
      if (rc == 0) {
        seed();           // the files as before, for the next round
        if (!hit) break;  // the fault came after the whole batch
      }
    }
  }
}

// The number of rows of a closed data file, read directly.
std::int64_t rows(const std::string& file) {
  sqlite3* db = nullptr;
  sqlite3_stmt* st = nullptr;
  std::int64_t n = -1;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db, "SELECT count(*) FROM records", -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW)
    n = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  sqlite3_close(db);
  return n;
}

// A sync fault that lasts until the files are closed: the commit fails and
// what it had committed cannot be put back then; the next open does it.
TEST_F(Batch, AnUndoLeftAtCloseIsDoneAtTheNextOpen) {
  SKIP_WITHOUT_FILES_OF_THEIR_OWN(AGENCY.decl(), "file to inject faults under");
  store::fault::install();
  seed();
  const std::string before = contents();
  for (int n = 0;; ++n) {
    SCOPED_TRACE("syncs fail after " + std::to_string(n));
    ASSERT_LT(n, 400);
    store::fault::clear();
    store::fault::fail_syncs_after(n);
    int rc = store::begin({&AGENCY, &CONTACT});
    if (rc == 0) rc = work();
    rc = rc == 0 ? store::commit() : (store::rollback(), rc);
    store::close_all();
    store::fault::clear();
    ASSERT_EQ(store::open(AGENCY), 0);
    ASSERT_EQ(store::open(CONTACT), 0);
    if (rc == 0) break;
    EXPECT_EQ(contents(), before);
    store::close_all();
    EXPECT_EQ(stray_files(dir_), "");
    ASSERT_EQ(store::open(AGENCY), 0);
    ASSERT_EQ(store::open(CONTACT), 0);
  }
}

// The program killed at every sync of a batch over both files in turn, also
// between the first file's commit and the second's: once the files are
// opened again they hold all of the batch or none of it, and nothing is left
// beside them.
TEST_F(Batch, AKillAtAnySyncIsAllOrNothing) {
  SKIP_WITHOUT_FILES_OF_THEIR_OWN(AGENCY.decl(), "file to inject faults under");
  std::string before, after;
  ASSERT_NO_FATAL_FAILURE(faulty(before, after));
  store::close_all();
  bool between = false;  // a kill left one file committed and not the other
  const std::int64_t agencies = rows(path("AGENCY.DAT")), contacts = rows(path("CONTACT.DAT"));
  for (int n = 0;; ++n) {
    SCOPED_TRACE("killed at sync " + std::to_string(n));
    ASSERT_LT(n, 400);
    bool killed = false;
    ASSERT_NO_FATAL_FAILURE(killed = killed_at_sync(n));
    // What each file holds by itself, as SQLite sees it.
    if (rows(path("AGENCY.DAT")) != agencies || rows(path("CONTACT.DAT")) != contacts)
      between |= (rows(path("AGENCY.DAT")) == agencies) != (rows(path("CONTACT.DAT")) == contacts);
    ASSERT_EQ(store::open(AGENCY), 0);
    ASSERT_EQ(store::open(CONTACT), 0);
    const std::string now = contents();
    EXPECT_EQ(now, killed && now != after ? before : after);
    store::close_all();
    EXPECT_EQ(stray_files(dir_), "");
    if (!killed) break;
  }
  EXPECT_TRUE(between);
}

// A file restored from a copy after such a kill is the copy: the undo its
// old self left behind is not done to it (the other file's still is).
TEST_F(Batch, ARestoredFileDropsTheUndoOfTheFileItReplaced) {
  SKIP_WITHOUT_FILES_OF_THEIR_OWN(AGENCY.decl(), "file to restore");
  std::string before, after;
  ASSERT_NO_FATAL_FAILURE(faulty(before, after));
  for (const char* code : {"B1", "B2", "B3"}) {
    seed::buffer(seed::Agency{.code = code});
    ASSERT_EQ(store::add(AGENCY), 0);
  }
  const std::string copy = dir_ + ".agency-copy";
  ASSERT_EQ(store::backup(AGENCY, copy), 0);
  const std::string copied = contents();
  const std::string agencies_copied = copied.substr(0, copied.find('|'));
  const std::string contacts_before = before.substr(before.find('|'));
  const std::int64_t agencies = 2;  // as seed() leaves it
  for (int n = 0;; ++n) {
    SCOPED_TRACE("killed at sync " + std::to_string(n));
    ASSERT_LT(n, 400);
    bool killed = false;
    ASSERT_NO_FATAL_FAILURE(killed = killed_at_sync(n));
    ASSERT_TRUE(killed) << "no kill left the agencies committed and the contacts not";
    if (rows(path("AGENCY.DAT")) == agencies) continue;
    ASSERT_EQ(store::restore(AGENCY.decl(), copy), 0);
    ASSERT_EQ(store::open(AGENCY), 0);
    ASSERT_EQ(store::open(CONTACT), 0);
    EXPECT_EQ(contents(), agencies_copied + contacts_before);
    store::close_all();
    EXPECT_EQ(stray_files(dir_), "");
    break;
  }
  std::filesystem::remove(copy);
}

}  // namespace
}  // namespace store_test
