// Counting, checking, copying and restoring whole files.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/store/fixture.h"

namespace store_test {
namespace {

// Exercises whole-file work on one CONTACT file: counting it, verifying it against planted damage,
// backing it up, and checking and restoring the copy. Each test starts from the records SetUp
// leaves, and the expected numbers, keys and gaps in the tables below follow from them. The damage
// tests close the file, plant a fault in its bytes or with raw SQL, and compare the bytes before
// and after to show that checking leaves them unchanged. Restoring needs the file closed, so those
// tests close it before they move to another directory or replace it.
class Copies : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    ASSERT_EQ(store::create(CONTACT), 0);
    // In a new file the record number equals the date, so date 7 is record 7 with key AB/01/7.
    // Dates divisible by 7 are marked "Y", the others "N".
    for (int d = 1; d <= 300; ++d) {
      seed::buffer(seed::Contact{.agency = "AB",
                                 .location = "01",
                                 .date = d,
                                 .notify = d % 7 ? "N" : "Y",
                                 .memo = "a memo"});
      ASSERT_EQ(store::add(CONTACT), 0);
    }
    seed::buffer(seed::Contact{
        .agency = "   ", .location = "  ", .date = 0, .notify = "N"});  // a null key is counted too
    ASSERT_EQ(store::add(CONTACT), 0);
    // The delete acts on the record just read. It leaves a gap at 9, so the 301 records added
    // become 300, numbered 1 to 8 and 10 to 301.
    ASSERT_EQ(store::get(CONTACT, 9), 0);
    ASSERT_EQ(store::del(CONTACT), 0);
  }
  // Joins date and mark in key order, as in "1N2N3N", so two files can be compared by one string.
  // The walk overwrites CON and moves the sequence.
  static std::string keys() {
    std::string out;
    store::set(CONTACTKEY);
    while (store::next(CONTACT) == 0) out += std::to_string(CON.CNTCTDATE) + CON.NOTIFY.str();
    return out;
  }
  std::string other_dir() {
    std::string d = dir_ + "/other";
    // Creating a directory that already exists is not an error here, so this may be called once
    // per case.
    std::filesystem::create_directory(d);
    return d;
  }
};

TEST_F(Copies, CountsEveryRecord) {
  EXPECT_EQ(store::count(CONTACT), 300);
  ASSERT_EQ(store::create(AGENCY), 0);
  EXPECT_EQ(store::count(AGENCY), 0);
  store::close(AGENCY);
  // A closed file gives -1 and sets the error code, which keeps it apart from an open file with no
  // records.
  EXPECT_EQ(store::count(AGENCY), -1);
  EXPECT_EQ(store::errorcode(), store::kFileNotOpen);
}

TEST_F(Copies, VerifyNamesEachPlantedFault) {
  SKIP_WITHOUT_FILES_OF_THEIR_OWN(AGENCY.decl(), "file to plant damage in");
  store::close(CONTACT);
  const std::string file = path("CONTACT.DAT");
  const std::string clean = file_bytes(file);
  // Damage inside an index itself: its tree swapped for that of the index
  // k2 that `create` makes, which is then dropped.
  auto swapped = [](const std::string& index, const std::string& create) {
    // The root pages are saved in a temporary table first, so both branches of the CASE read the
    // numbers from before the swap. RESET makes SQLite read the schema again, so that dropping k2
    // frees the tree that the tested index had, while that index keeps its name and definition
    // over k2's tree.
    return create +
           ";CREATE TEMP TABLE roots AS SELECT name, rootpage FROM sqlite_schema;"
           "PRAGMA writable_schema = ON;"
           "UPDATE sqlite_schema SET rootpage = CASE name WHEN 'k2' THEN (SELECT rootpage FROM "
           "roots WHERE name = '" +
           index +
           "') ELSE (SELECT rootpage FROM roots WHERE name = 'k2') END WHERE name IN ('k2', '" +
           index + "');PRAGMA writable_schema = RESET; DROP INDEX k2";
  };
  // One planted fault and the single problem verify must report for it. An empty sql plants
  // nothing, and an empty what expects no problem.
  struct Case {
    std::string sql;
    std::int32_t recno;
    const char* key;
    const char* what;
  };
  const Case cases[] = {
      {"", 0, "", ""},
      {"INSERT INTO free_recno VALUES(5)", 5, "AB/01/5", "free list names a live record"},
      {"UPDATE records SET key = NULL WHERE recno = 6", 6, "AB/01/6",
       "record missing from key index"},
      {"UPDATE records SET key = X'00' WHERE recno = 7", 7, "AB/01/7",
       "key entry does not match record"},
      {"UPDATE records SET NOTIFY = 'Y' WHERE recno = 8", 8, "AB/01/8",
       "filter column NOTIFY does not match record"},
      {"UPDATE records SET data = X'20' WHERE recno = 10", 10, "", "record of wrong size"},
      {"UPDATE records SET memo = X'20' WHERE recno = 11", 11, "", "memo of wrong size"},
      {"INSERT INTO free_recno VALUES(-3)", -3, "", "free list entry out of range"},
      // Swapped for one built without record 6, or rebuilt as not unique
      // over a repeated key.
      {swapped("key_index",
               "CREATE UNIQUE INDEX k2 ON records(key) WHERE key IS NOT NULL AND recno <> 6"),
       6, "AB/01/6", "record missing from key index"},
      {"DROP INDEX key_index;"
       "UPDATE records SET (key, data, memo, NOTIFY) = "
       "(SELECT key, data, memo, NOTIFY FROM records WHERE recno = 7) WHERE recno = 8;"
       "CREATE INDEX key_index ON records(key) WHERE key IS NOT NULL;"
       "PRAGMA writable_schema = ON;"
       "UPDATE sqlite_schema SET sql = 'CREATE UNIQUE INDEX key_index ON records(key) WHERE key "
       "IS NOT NULL' WHERE name = 'key_index'",
       8, "AB/01/7", "key entered twice in key index"},
      // The filter's index without a record it should hold (7 is to be
      // notified), or with one it should not (8 is not).
      {swapped("NOTIFY_index",
               "CREATE INDEX k2 ON records(key) WHERE key IS NOT NULL AND NOTIFY = 'Y' AND "
               "recno <> 7"),
       7, "AB/01/7", "record missing from filter index NOTIFY"},
      {swapped("NOTIFY_index",
               "CREATE INDEX k2 ON records(key) WHERE key IS NOT NULL AND (NOTIFY = 'Y' OR "
               "recno = 8)"),
       8, "", "filter index NOTIFY entry matches no record"},
  };
  // Every case starts again from the clean bytes, so faults do not add up and each report has one
  // cause.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    { std::ofstream(file, std::ios::binary | std::ios::trunc) << clean; }
    if (!c.sql.empty()) raw_sql(file, c.sql);
    // Taken after the damage but before the open, so the comparison below covers open, verify and
    // close together.
    const std::string planted = file_bytes(file);
    ASSERT_EQ(store::open(CONTACT), 0);
    const std::vector<store::Problem> found = store::verify(CONTACT);
    // Damage is reported in the returned list; the error code stays 0 because the check itself ran
    // to its end.
    EXPECT_EQ(store::errorcode(), 0);
    store::close(CONTACT);
    EXPECT_EQ(file_bytes(file), planted);  // verify never writes
    if (!*c.what) {
      EXPECT_TRUE(found.empty()) << found[0].what;
      continue;
    }
    ASSERT_EQ(found.size(), 1u) << found[0].what;
    EXPECT_EQ(found[0].recno, c.recno);
    EXPECT_EQ(found[0].key, c.key);
    EXPECT_EQ(found[0].what, c.what);
  }
}

// The check hands over every record once, in record-number order, with the
// bytes a read of it gives.
TEST_F(Copies, TheCheckHandsOverEveryRecordOnceInNumberOrder) {
  std::vector<std::pair<std::int32_t, std::string>> seen;
  const std::size_t size = CONTACT.decl().record_size;
  EXPECT_TRUE(store::verify(CONTACT, [&](std::int32_t recno, const unsigned char* data) {
                // The bytes are copied out during the call, so the comparison below does not
                // depend on the pointer afterwards.
                seen.emplace_back(recno, std::string(reinterpret_cast<const char*>(data), size));
              }).empty());
  ASSERT_EQ(seen.size(), 300u);
  std::int32_t want = 0;
  for (const auto& [recno, bytes] : seen) {
    // Counts 1 to 8, steps from 8 to 10, and reaches 301 at the 300th record.
    want += want == 8 ? 2 : 1;  // 9 was deleted
    ASSERT_EQ(recno, want);
    ASSERT_EQ(store::get(CONTACT, recno), 0);
    EXPECT_EQ(bytes, std::string(reinterpret_cast<const char*>(&CON), size)) << recno;
  }
}

TEST_F(Copies, BackupThenRestoreElsewhere) {
  SKIP_WITHOUT_FILES_OF_THEIR_OWN(AGENCY.decl(), "file to back up");
  const std::string copy = dir_ + "/copy.bak";
  const std::string want = keys();
  ASSERT_EQ(store::backup(CONTACT, copy), 0);
  EXPECT_EQ(store::check_copy(CONTACT.decl(), copy), 0);
  // The live file and its journal are never a backup's destination.
  EXPECT_EQ(store::backup(CONTACT, path("CONTACT.DAT")), store::kAccessDenied);
  // The same file spelled another way: for a directory /x/t this is /x/t/../t/CONTACT.DAT.
  // Comparing the path text alone would miss it.
  EXPECT_EQ(store::backup(CONTACT, dir_ + "/../" + std::filesystem::path(dir_).filename().string() +
                                       "/CONTACT.DAT"),
            store::kAccessDenied);
  // An open file is not replaced, which is why each restore below follows a close.
  EXPECT_EQ(store::restore(CONTACT.decl(), copy), store::kAlreadyOpen);

  store::close(CONTACT);
  store::set_directory(other_dir());
  ASSERT_EQ(store::restore(CONTACT.decl(), copy), 0);
  EXPECT_EQ(stray_files(store::directory()), "");
  ASSERT_EQ(store::open(CONTACT), 0);
  EXPECT_EQ(keys(), want);
  EXPECT_EQ(store::count(CONTACT), 300);
  EXPECT_TRUE(store::verify(CONTACT).empty());
  // A restore replaces a file already there.
  seed::buffer(seed::Contact{.agency = "ZZ", .location = "01", .date = 1, .notify = "N"});
  // The extra ZZ record makes the file differ from the copy, so matching keys afterwards prove
  // that the restore replaced it.
  ASSERT_EQ(store::add(CONTACT), 0);
  store::close(CONTACT);
  ASSERT_EQ(store::restore(CONTACT.decl(), copy), 0);
  ASSERT_EQ(store::open(CONTACT), 0);
  EXPECT_EQ(keys(), want);
}

TEST_F(Copies, CheckCopyRefusesWhatOpenWould) {
  SKIP_WITHOUT_FILES_OF_THEIR_OWN(AGENCY.decl(), "copy to check");
  const std::string copy = dir_ + "/copy.bak";
  ASSERT_EQ(store::backup(CONTACT, copy), 0);
  const std::string good = file_bytes(copy);
  store::close(CONTACT);
  struct Case {
    const char* name;
    std::string bytes;  // of the copy; "-" none
    const char* sql;
    const store::FileDecl& decl;
    int code;
  };
  std::string damaged = good;
  // Overwrites bytes 163840 to 167935 and leaves the length as it was; the size test keeps the
  // loop inside a shorter copy.
  for (std::size_t i = 4096 * 40; i < 4096 * 41 && i < damaged.size(); ++i) damaged[i] = '\xAA';
  const Case cases[] = {
      {"good", good, "", CONTACT.decl(), 0},
      {"missing", "-", "", CONTACT.decl(), store::kFileNotFound},
      {"empty", "", "", CONTACT.decl(), store::kMismatch},
      {"not a database", "hello", "", CONTACT.decl(), store::kMismatch},
      {"other layout", good, "", AGENCY.decl(), store::kMismatch},
      {"key index dropped", good, "DROP INDEX key_index", CONTACT.decl(), store::kRebuild},
      {"page overwritten", damaged, "", CONTACT.decl(), store::kInvalidKey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removed first so that the "-" case really has no file, unlike the empty case, which writes
    // one of zero bytes.
    std::filesystem::remove(copy);
    if (c.bytes != "-") std::ofstream(copy, std::ios::binary | std::ios::trunc) << c.bytes;
    if (*c.sql) raw_sql(copy, c.sql);
    const std::string before = file_bytes(copy);
    EXPECT_EQ(store::check_copy(c.decl, copy), c.code);
    EXPECT_EQ(file_bytes(copy), before);
    // restore refuses the same copies and leaves the data file alone.
    if (c.code != 0) {
      // The other directory holds no data file, so anything a refused restore created there would
      // show. Only refused copies are tried, which keeps it that way for the next case.
      store::set_directory(other_dir());
      EXPECT_EQ(store::restore(c.decl, copy), c.code);
      EXPECT_EQ(stray_files(store::directory()), "");
      EXPECT_FALSE(std::filesystem::exists(store::directory() + "/" + c.decl.file_name));
      store::set_directory(dir_);
    }
  }
}

}  // namespace
}  // namespace store_test
