// Failed writes: an add, put or delete that meets a full disk or an I/O
// error at any of its writes or syncs reports it and leaves the file, the
// buffer, the memo, the current record and the sequence as they were.
#include "tests/support/fault.h"

#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/store/fixture.h"

namespace store_test {
namespace {

// Everything in the file, in record-number order, as the store reads it.
std::string contents() {
  std::string out;
  store::set(CONTACT);
  while (store::next(CONTACT) == 0)
    out += std::to_string(store::pointer(CONTACT)) + ":" + CON.AGENCYCODE.str() +
           CON.LOCATIONCODE.str() + std::to_string(CON.CNTCTDATE) + CON.INFO.trimmed() +
           CON.NOTIFY.str() + CON.MEMO.trimmed() + "\n";
  return out;
}

std::string buffer() { return std::string(reinterpret_cast<const char*>(&CON), sizeof CON); }

class Faults : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    store::fault::install();
    ASSERT_EQ(store::create(CONTACT), 0);
    for (int d = 1; d <= 6; ++d) {
      seed::buffer(seed::Contact{.agency = "AB",
                                 .location = "01",
                                 .date = d,
                                 .notify = d % 2 ? "Y" : "N",
                                 .memo = "kept memo"});
      ASSERT_EQ(store::add(CONTACT), 0);
    }
    ASSERT_EQ(store::get(CONTACT, 3), 0);
    ASSERT_EQ(store::del(CONTACT), 0);  // so that add reuses number 3
  }
  void TearDown() override {
    store::fault::uninstall();
    StoreTest::TearDown();
  }
};

enum class Op { kAdd, kPut, kDel };

// Leaves the sequence after the second record in key order, that record
// current and the buffer prepared for the operation.
void prepare(Op op) {
  store::set(CONTACTKEY);
  ASSERT_EQ(store::next(CONTACT), 0);
  ASSERT_EQ(store::next(CONTACT), 0);
  if (op == Op::kAdd)
    seed::buffer(seed::Contact{
        .agency = "AB", .location = "02", .date = 9, .notify = "Y", .memo = "new memo"});
  if (op == Op::kPut) {
    CON.INFO = "rewritten";
    CON.NOTIFY = "Y";
    CON.MEMO = "rewritten memo";
  }
}

int run(Op op) {
  switch (op) {
    case Op::kAdd:
      return store::add(CONTACT);
    case Op::kPut:
      return store::put(CONTACT);
    case Op::kDel:
      return store::del(CONTACT);
  }
  return -1;
}

// Undoes a successful operation with the store itself (after a reopen), so
// that every round starts from the same file.
void undo(Op op) {
  store::close(CONTACT);
  ASSERT_EQ(store::open(CONTACT), 0);
  if (op == Op::kAdd) {
    ASSERT_EQ(store::get(CONTACT, 3), 0);
    ASSERT_EQ(store::del(CONTACT), 0);
    return;
  }
  seed::buffer(seed::Contact{
      .agency = "AB", .location = "01", .date = 2, .notify = "N", .memo = "kept memo"});
  if (op == Op::kPut) {
    ASSERT_EQ(store::get(CONTACT, CONTACTKEY), 0);
    seed::buffer(seed::Contact{
        .agency = "AB", .location = "01", .date = 2, .notify = "N", .memo = "kept memo"});
    ASSERT_EQ(store::put(CONTACT), 0);
  } else {
    ASSERT_EQ(store::add(CONTACT), 0);
    ASSERT_EQ(store::pointer(CONTACT), 2);
  }
}

TEST_F(Faults, FailedWritesChangeNothing) {
  struct Kind {
    const char* name;
    bool sync;
    int sqlite_error;
    int code;
    const char* text;
  };
  const Kind kinds[] = {
      {"disk full", false, SQLITE_FULL, store::kDiskFull, "DISK FULL"},
      {"write error", false, SQLITE_IOERR_WRITE, store::kWriteFailed, "WRITE ERROR"},
      {"sync error", true, 0, store::kWriteFailed, "WRITE ERROR"},
  };
  int failures = 0;
  for (Op op : {Op::kAdd, Op::kPut, Op::kDel}) {
    for (const Kind& k : kinds) {
      // How many writes (syncs) the operation makes when all goes well: a
      // failure is tried at each of them.
      const std::string original = contents();
      prepare(op);
      store::fault::clear();
      ASSERT_EQ(run(op), 0);
      const int calls = k.sync ? store::fault::syncs() : store::fault::writes();
      ASSERT_GT(calls, 0);
      undo(op);
      ASSERT_EQ(contents(), original);

      for (int at = 0; at < calls; ++at) {
        SCOPED_TRACE(std::string(k.name) + " at call " + std::to_string(at) + " of op " +
                     std::to_string(static_cast<int>(op)));
        prepare(op);
        const std::string buf = buffer();
        const int current = store::pointer(CONTACT);
        if (k.sync)
          store::fault::fail_syncs_after(at);
        else
          store::fault::fail_writes_after(at, k.sqlite_error);
        const int rc = run(op);
        const bool hit = store::fault::injected() > 0;
        store::fault::clear();
        if (!hit) {  // this round's operation needed fewer calls
          ASSERT_EQ(rc, 0);
          undo(op);
          continue;
        }
        EXPECT_EQ(rc, k.code);
        EXPECT_EQ(store::error(), k.text);
        ++failures;
        EXPECT_EQ(buffer(), buf);
        EXPECT_EQ(store::pointer(CONTACT), current);
        // The sequence goes on from where it was.
        ASSERT_EQ(store::next(CONTACT), 0);
        EXPECT_EQ(static_cast<std::int32_t>(CON.CNTCTDATE), 4);
        // The file holds exactly what it held, now and after a reopen.
        EXPECT_EQ(contents(), original);
        store::close(CONTACT);
        ASSERT_EQ(store::open(CONTACT), 0);
        EXPECT_EQ(contents(), original);
        EXPECT_EQ(stray_files(dir_), "");
      }
      // And the operation can then be retried.
      prepare(op);
      EXPECT_EQ(run(op), 0);
      undo(op);
      EXPECT_EQ(contents(), original);
    }
  }
  EXPECT_GT(failures, 9);
}

}  // namespace
}  // namespace store_test

namespace store_test {
namespace {

// A rebuild that fails part way leaves the file as it was: still asking
// for a rebuild, every record kept, and a later build succeeds.
TEST_F(Faults, FailedBuildLosesNothing) {
  const std::string before = contents();
  for (int at : {0, 3, 10}) {
    SCOPED_TRACE(at);
    store::fault::fail_writes_after(at, SQLITE_FULL);
    EXPECT_EQ(store::build(CONTACT), store::kDiskFull);
    store::fault::clear();
    store::close(CONTACT);
    ASSERT_EQ(store::open(CONTACT), 0);  // the old key is still whole
    EXPECT_EQ(contents(), before);
  }
  ASSERT_EQ(store::build(CONTACT), 0);
  EXPECT_EQ(contents(), before);
  std::string marked;
  store::set(CONTACTKEY);
  while (store::next(CONTACT, kNotifyFilter) == 0) marked += std::to_string(CON.CNTCTDATE);
  EXPECT_EQ(marked, "15");
}

}  // namespace
}  // namespace store_test

namespace store_test {
namespace {

// Several files restored as one: a write failing anywhere in the copies
// leaves every old file as it was, and the failure names its file.
TEST_F(Faults, RestoreOfSeveralFilesIsAllOrNothing) {
  store::close(CONTACT);
  ASSERT_EQ(store::create(AGENCY), 0);
  seed::buffer(seed::Agency{.code = "A"});
  ASSERT_EQ(store::add(AGENCY), 0);
  store::close(AGENCY);
  ASSERT_EQ(store::create(STAFF), 0);
  store::close(STAFF);
  const std::string copies = dir_ + "/copies";
  std::filesystem::create_directory(copies);
  const char* const names[] = {"AGENCY.DAT", "CONTACT.DAT", "STAFF.DAT"};
  for (const char* n : names) std::filesystem::copy_file(path(n), copies + "/" + n);
  // The live files move on from the copies.
  ASSERT_EQ(store::open(AGENCY), 0);
  seed::buffer(seed::Agency{.code = "B"});
  ASSERT_EQ(store::add(AGENCY), 0);
  store::close(AGENCY);
  std::string live[3];
  for (int i = 0; i < 3; ++i) live[i] = file_bytes(path(names[i]));
  const std::vector<store::RestoreFile> files = {{&AGENCY.decl(), copies + "/AGENCY.DAT"},
                                                 {&CONTACT.decl(), copies + "/CONTACT.DAT"},
                                                 {&STAFF.decl(), copies + "/STAFF.DAT"}};
  std::set<std::size_t> named;
  for (int k = 0; k < 10000; ++k) {
    SCOPED_TRACE(k);
    store::fault::clear();
    store::fault::fail_writes_after(k, SQLITE_IOERR_WRITE);
    std::size_t failed = 9, replaced = 9;
    const int code = store::restore(files, failed, replaced);
    if (store::fault::injected() == 0) {
      ASSERT_EQ(code, 0);
      break;
    }
    EXPECT_EQ(code, store::kWriteFailed);
    EXPECT_EQ(replaced, 0u);
    named.insert(failed);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(file_bytes(path(names[i])), live[i]) << names[i];
    EXPECT_EQ(stray_files(dir_), "copies ");
  }
  store::fault::clear();
  EXPECT_EQ(named, (std::set<std::size_t>{0, 1, 2}));
  ASSERT_EQ(store::open(AGENCY), 0);
  EXPECT_EQ(store::count(AGENCY), 1);
  EXPECT_EQ(store::open(CONTACT), 0);
  EXPECT_EQ(store::count(CONTACT), 5);
}

}  // namespace
}  // namespace store_test
