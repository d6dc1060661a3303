// Record, key and sequence semantics of the store on real files.
#include <sqlite3.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "runtime/store/backend.h"
#include "tests/store/fixture.h"

namespace store_test {
namespace {

using store::kAlreadyOpen;
using store::kDuplicate;
using store::kNotAvailable;
using store::kNotFound;

// The tests here work through the program's global buffers: seed::buffer, get, next and previous
// fill AGY or CON, and add and put write from them. Both files are created and left open before a
// test body runs, so a body adds at once, and one that closes a file has to open it again before
// using it.
class Semantics : public StoreTest {
 protected:
  void SetUp() override {
    // An ASSERT that fails in SetUp makes gtest skip the test body, so no test runs on a file that
    // was not created.
    StoreTest::SetUp();
    ASSERT_EQ(store::create(AGENCY), 0);
    ASSERT_EQ(store::create(CONTACT), 0);
  }
  // Adds agencies in the order given; returns their record numbers.
  std::vector<int> add_agencies(std::initializer_list<const char*> codes) {
    std::vector<int> out;
    for (const char* c : codes) {
      seed::buffer(seed::Agency{.code = c, .name = c});
      // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this
      // method returns a vector. The record number is read straight after each add, while the
      // added record is the current one.
      EXPECT_EQ(store::add(AGENCY), 0) << c;
      out.push_back(store::pointer(AGENCY));
    }
    return out;
  }
  // Codes read by next() (dir 1) or previous() (dir -1) until 33.
  static std::string read_all(int dir) {
    std::string out;
    // Reads on from wherever the file's position stands, so the caller sets the order and the
    // start first. Any nonzero code ends the loop; the check after it makes sure that it was the
    // end of the sequence and not some other failure.
    while ((dir > 0 ? store::next(AGENCY) : store::previous(AGENCY)) == 0)
      out += AGY.AGENCYCODE.trimmed() + ",";
    EXPECT_EQ(store::errorcode(), kNotAvailable);
    return out;
  }
};

TEST_F(Semantics, KeysNullPartialCaseAndDuplicates) {
  struct Case {
    const char* agency;
    const char* loc;
    std::int32_t date;
    int add_code;
    bool found_by_key;
  };
  // The rows run in this order on one file and build on each other: the third is a duplicate only
  // because the first was stored before it.
  const Case cases[] = {
      {"AB", "01", 100, 0, true},
      {"ab", "01", 100, 0, true},           // letter case makes another key
      {"AB", "01", 100, kDuplicate, true},  // same agency, branch and date
      {"AB", "01", 101, 0, true},
      {"AB", "  ", 100, 0, true},  // partly blank: keyed normally
      {"   ", "  ", 5, 0, true},   // only the date set: keyed
      {"   ", "  ", 0, 0, false},  // null key: stored, never keyed
      {"   ", "  ", 0, 0, false},  // a second null key is no duplicate
  };
  for (const Case& c : cases) {
    seed::buffer(
        seed::Contact{.agency = c.agency, .location = c.loc, .date = c.date, .notify = "N"});
    // A field outside the key, filled before the add. The lookup below seeds the buffer without
    // setting it and must find the record from agency, location and date alone.
    CON.STAFFCODE = "ZZ";
    EXPECT_EQ(store::add(CONTACT), c.add_code) << c.agency << "/" << c.loc << "/" << c.date;
    if (c.add_code != 0) {
      EXPECT_EQ(store::error(), "CREATES DUPLICATE KEY");
    }
    // Seeded afresh so that the lookup starts from the key fields. For the refused row it finds
    // the record that the first row stored; for the blank rows it finds nothing, though both were
    // added.
    seed::buffer(
        seed::Contact{.agency = c.agency, .location = c.loc, .date = c.date, .notify = "N"});
    EXPECT_EQ(store::get(CONTACT, CONTACTKEY) == 0, c.found_by_key) << c.agency << "/" << c.date;
  }
  // Seven records in record-number order, five in key order.
  int n = 0;
  store::set(CONTACT);
  while (store::next(CONTACT) == 0) ++n;
  // Eight rows less the one refused make seven; the two with a null key are missing from the key
  // order, which leaves five.
  EXPECT_EQ(n, 7);
  std::string keyed;
  store::set(CONTACTKEY);
  while (store::next(CONTACT) == 0)
    keyed += CON.AGENCYCODE.str() + CON.LOCATIONCODE.str() + std::to_string(CON.CNTCTDATE) + ",";
  // The agency takes three characters and the location two, so a blank pair shows as five spaces
  // before its date. Blanks sort before letters, capitals before small letters, and the date
  // decides last: 100 comes before 101.
  EXPECT_EQ(keyed, "     5,AB   100,AB 01100,AB 01101,ab 01100,");
}

// The duplicate test leaves out the current record, so a record can be written back under its own
// key. With A in record 1 and B in record 2, B alone is no duplicate, but B renamed to A is.
TEST_F(Semantics, DuplicateOnPutAndDuplicateIgnoresCurrent) {
  auto rec = add_agencies({"A", "B"});
  ASSERT_EQ(store::get(AGENCY, rec[1]), 0);
  EXPECT_FALSE(store::duplicate(AGENCYKEY));  // itself only
  AGY.AGENCYCODE = "A";
  EXPECT_TRUE(store::duplicate(AGENCYKEY));
  EXPECT_EQ(store::put(AGENCY), kDuplicate);
  // Nothing written, buffer and current record kept.
  EXPECT_EQ(AGY.AGENCYCODE, "A");
  EXPECT_EQ(store::pointer(AGENCY), rec[1]);
  // Looking up B again shows that the refused put left the file's key alone: B still leads to the
  // second record.
  seed::buffer(seed::Agency{.code = "B"});
  ASSERT_EQ(store::get(AGENCY, AGENCYKEY), 0);
  EXPECT_EQ(store::pointer(AGENCY), rec[1]);
  // A blank key is never a duplicate.
  AGY.AGENCYCODE = "";
  EXPECT_FALSE(store::duplicate(AGENCYKEY));
  EXPECT_EQ(store::put(AGENCY), 0);
  // The put with a blank key took the old entry out of the key, so B can no longer be found even
  // though its record was rewritten and not deleted.
  seed::buffer(seed::Agency{.code = "B"});
  EXPECT_EQ(store::get(AGENCY, AGENCYKEY), kNotFound);
}

TEST_F(Semantics, GetPointerAndNumberReuse) {
  auto rec = add_agencies({"A", "B", "C", "D"});
  EXPECT_EQ(rec, (std::vector<int>{1, 2, 3, 4}));
  struct Case {
    std::int32_t n;
    int code;
  };
  for (Case c : {Case{0, kNotFound}, Case{-1, kNotFound}, Case{5, kNotFound}, Case{3, 0}}) {
    ASSERT_EQ(store::get(AGENCY, 2), 0);
    EXPECT_EQ(store::get(AGENCY, c.n), c.code) << c.n;
    EXPECT_EQ(store::pointer(AGENCY), c.code == 0 ? c.n : 0) << c.n;
  }
  EXPECT_EQ(store::error(), "");
  EXPECT_EQ(store::get(AGENCY, 0), kNotFound);
  EXPECT_EQ(store::error(), "RECORD NOT FOUND");
  EXPECT_EQ(store::put(AGENCY), kNotAvailable);
  EXPECT_EQ(store::del(AGENCY), kNotAvailable);
  // Deleted numbers are reused lowest first, then numbering goes on.
  for (int n : {3, 1}) {
    ASSERT_EQ(store::get(AGENCY, n), 0);
    ASSERT_EQ(store::del(AGENCY), 0);
    EXPECT_EQ(store::pointer(AGENCY), 0);
  }
#ifndef STORE_TEST_ON_POSTGRES
  EXPECT_EQ(add_agencies({"E", "F", "G"}), (std::vector<int>{1, 3, 5}));
  // Record-number order.
  store::set(AGENCY);
  EXPECT_EQ(read_all(1), "E,B,F,D,G,");
  // The highest number deleted is reused too.
  ASSERT_EQ(store::get(AGENCY, 5), 0);
  ASSERT_EQ(store::del(AGENCY), 0);
  EXPECT_EQ(add_agencies({"H"}), std::vector<int>{5});
#else
  // On a server numbers come from a sequence: a deleted one never returns.
  EXPECT_EQ(add_agencies({"E", "F", "G"}), (std::vector<int>{5, 6, 7}));
  store::set(AGENCY);
  EXPECT_EQ(read_all(1), "B,D,E,F,G,");
  ASSERT_EQ(store::get(AGENCY, 7), 0);
  ASSERT_EQ(store::del(AGENCY), 0);
  EXPECT_EQ(add_agencies({"H"}), std::vector<int>{8});
#endif
}

TEST_F(Semantics, SequenceEofBofAndSets) {
  store::set(AGENCYKEY);
  EXPECT_TRUE(store::eof(AGENCY));  // empty file
  EXPECT_TRUE(store::bof(AGENCY));
  EXPECT_EQ(store::next(AGENCY), kNotAvailable);
  // Added out of key order, so that a walk in key order cannot be mistaken for one in
  // record-number order. C gets record 1.
  auto rec = add_agencies({"C", "A", "E", "B", "D"});

  store::set(AGENCYKEY);
  EXPECT_FALSE(store::eof(AGENCY));
  EXPECT_EQ(read_all(1), "A,B,C,D,E,");
  EXPECT_EQ(AGY.AGENCYCODE, "E");  // buffer unchanged by the failed next
  // The same set serves both directions: a first next starts at the lowest key, a first previous
  // at the highest.
  store::set(AGENCYKEY);
  EXPECT_EQ(read_all(-1), "E,D,C,B,A,");

  // eof turns true once the last record is read, not before.
  store::set(AGENCYKEY);
  std::string seen;
  while (!store::eof(AGENCY)) {
    ASSERT_EQ(store::next(AGENCY), 0);
    seen += AGY.AGENCYCODE.trimmed();
  }
  EXPECT_EQ(seen, "ABCDE");
  seen.clear();
  // The walk forward ended on E, and previous reads the entry before the one last read. So E is
  // not read a second time and the result starts at D.
  while (!store::bof(AGENCY)) {
    ASSERT_EQ(store::previous(AGENCY), 0);
    seen += AGY.AGENCYCODE.trimmed();
  }
  EXPECT_EQ(seen, "DCBA");

  struct Case {
    const char* code;
    std::int32_t n;  // -1: set(key, key)
    const char* next_reads;
    const char* previous_reads;
    bool eof, bof;
  };
  const int c_rec = rec[0];
  // A position is a key together with a record number. C is record 1, so (C, 1) is an entry that
  // either direction reads first. (C, 2) does not exist and lies between C and D: next reads D,
  // previous reads C. Without a number the position lies before the entries of that key, so
  // previous reads B.
  const Case cases[] = {
      {"C", -1, "C", "B", false, false},
      {"C", c_rec, "C", "C", false, false},       // on the entry: both read it
      {"C", c_rec + 1, "D", "C", false, false},   // missing entry: the next one
      {"BB", 0, "C", "B", false, false},          // between two keys
      {"", 0, "A", "", false, true},              // before the start
      {"F", 0, "", "E", true, false},             // past the end
      {"\xff\xff\xff", 0, "", "E", true, false},  // highest value
  };
  for (const Case& c : cases) {
    for (int dir : {1, -1}) {
      seed::buffer(seed::Agency{.code = c.code});
      if (c.n < 0)
        store::set(AGENCYKEY, AGENCYKEY);
      else
        store::set(AGENCYKEY, AGENCYKEY, c.n);
      // Asked before the first step, so eof and bof tell of the position just set and not of a
      // record read. Neither may move it, as the step below still has to read the expected entry.
      EXPECT_EQ(store::eof(AGENCY), c.eof) << c.code << " " << c.n;
      EXPECT_EQ(store::bof(AGENCY), c.bof) << c.code << " " << c.n;
      // Overwrites the seeded code. Otherwise a step that returned 0 without filling the buffer
      // would pass in the cases where the expected code equals the seeded one.
      AGY.AGENCYCODE = "?";
      int rc = dir > 0 ? store::next(AGENCY) : store::previous(AGENCY);
      const char* want = dir > 0 ? c.next_reads : c.previous_reads;
      // An empty expected text means that the step has to fail, so the buffer is looked at only
      // when the code is 0.
      EXPECT_EQ(rc == 0 ? AGY.AGENCYCODE.trimmed() : "", want)
          << c.code << " " << c.n << " " << dir;
    }
  }

  // Step Forward / Step Back: set on an entry, read it again, go on.
  seed::buffer(seed::Agency{.code = "C"});
  store::set(AGENCYKEY, AGENCYKEY, c_rec);
  // The first previous reads C itself, because set placed the position on its entry and nothing
  // has been read from there yet; the second goes on to B.
  ASSERT_EQ(store::previous(AGENCY), 0);
  ASSERT_EQ(store::previous(AGENCY), 0);
  EXPECT_EQ(AGY.AGENCYCODE, "B");
  // skip(-1) after a next makes the next read the same record again.
  store::set(AGENCYKEY);
  ASSERT_EQ(store::next(AGENCY), 0);
  ASSERT_EQ(store::next(AGENCY), 0);
  store::skip(AGENCY, -1);
  ASSERT_EQ(store::next(AGENCY), 0);
  EXPECT_EQ(AGY.AGENCYCODE, "B");
  // From B, skipping two passes C and D, so the next read gives E.
  store::skip(AGENCY, 2);
  ASSERT_EQ(store::next(AGENCY), 0);
  EXPECT_EQ(AGY.AGENCYCODE, "E");
  store::set(AGENCYKEY);
  // Skipping ten entries in a file of five stops at the end instead of failing or wrapping round,
  // and previous then reads the last entry.
  store::skip(AGENCY, 10);
  EXPECT_TRUE(store::eof(AGENCY));
  ASSERT_EQ(store::previous(AGENCY), 0);
  EXPECT_EQ(AGY.AGENCYCODE, "E");
}

TEST_F(Semantics, WritesDuringASequence) {
  add_agencies({"A", "B", "C", "D"});
  store::set(AGENCYKEY);
  ASSERT_EQ(store::next(AGENCY), 0);
  ASSERT_EQ(store::next(AGENCY), 0);  // B
  // Deleting the record just read must not lose the place: the sequence stands where B was,
  // between A and C. BB sorts into that gap and is therefore read next.
  ASSERT_EQ(store::del(AGENCY), 0);
  seed::buffer(seed::Agency{.code = "BB"});
  ASSERT_EQ(store::add(AGENCY), 0);  // lands right after the position
  std::string rest;
  while (store::next(AGENCY) == 0) rest += AGY.AGENCYCODE.trimmed() + ",";
  EXPECT_EQ(rest, "BB,C,D,");
  // put of a record just read, then the sequence goes on.
  store::set(AGENCYKEY);
  ASSERT_EQ(store::next(AGENCY), 0);
  AGY.AGENCYNAME = "changed";
  ASSERT_EQ(store::put(AGENCY), 0);
  // The put kept the key A, so the sequence moves on from A to BB and does not read A again.
  ASSERT_EQ(store::next(AGENCY), 0);
  EXPECT_EQ(AGY.AGENCYCODE, "BB");
  // Seeding the buffer again drops the changed name from memory, so the name checked below has to
  // come from the file.
  seed::buffer(seed::Agency{.code = "A"});
  ASSERT_EQ(store::get(AGENCY, AGENCYKEY), 0);
  EXPECT_EQ(AGY.AGENCYNAME, "changed");
}

TEST_F(Semantics, MemoTravelsWithItsRecord) {
  seed::buffer(seed::Contact{
      .agency = "AB", .location = "01", .date = 10, .notify = "N", .memo = "first memo"});
  ASSERT_EQ(store::add(CONTACT), 0);
  int first = store::pointer(CONTACT);
  seed::buffer(seed::Contact{
      .agency = "AB", .location = "01", .date = 11, .notify = "N", .memo = "second memo"});
  ASSERT_EQ(store::add(CONTACT), 0);

  store::clear(CONTACT);
  EXPECT_TRUE(CON.MEMO.blank());
  ASSERT_EQ(store::get(CONTACT, first), 0);
  EXPECT_EQ(CON.MEMO.trimmed(), "first memo");
  std::string full(1014, 'x');
  full.back() = 'z';
  CON.MEMO = full;
  ASSERT_EQ(store::put(CONTACT), 0);
  store::clear(CONTACT);
  ASSERT_EQ(store::get(CONTACT, first), 0);
  EXPECT_EQ(CON.MEMO.str(), full);
  // A deleted record's memo does not come back with the reused number.
  ASSERT_EQ(store::del(CONTACT), 0);
  seed::buffer(seed::Contact{.agency = "AB", .location = "02", .date = 10, .notify = "N"});
  ASSERT_EQ(store::add(CONTACT), 0);
#ifndef STORE_TEST_ON_POSTGRES
  EXPECT_EQ(store::pointer(CONTACT), first);
#else
  EXPECT_EQ(store::get(CONTACT, first), kNotFound);  // a server never reuses it
  ASSERT_EQ(store::get(CONTACT, 3), 0);
  first = 3;
#endif
  store::clear(CONTACT);
  ASSERT_EQ(store::get(CONTACT, first), 0);
  EXPECT_TRUE(CON.MEMO.blank());
  // next() reads the memo too.
  store::set(CONTACTKEY);
  ASSERT_EQ(store::next(CONTACT), 0);
  EXPECT_EQ(CON.MEMO.trimmed(), "second memo");
}

// Parts read on threads of their own at once: together every record once,
// each part in record-number order and after the one before, the bytes as
// get() reads them; none during a batch; damage is a code, not the end.
TEST_F(Semantics, PartsReadEveryRecordOnceInRecordOrder) {
  for (int d = 1; d <= 200; ++d) {
    // Contact 50 gets a blank key. Parts go by record number, so they have to bring it even though
    // it has no entry in the key.
    seed::buffer(seed::Contact{.agency = d == 50 ? "" : "AB",
                               .location = d == 50 ? "" : "01",
                               .date = d == 50 ? 0 : d,
                               .memo = "memo " + std::to_string(d)});
    ASSERT_EQ(store::add(CONTACT), 0);
  }
  // Leaves gaps at both ends and in the middle of the numbers, which the parts must step over: 200
  // less 3 gives the 197 records counted below.
  for (int gone : {1, 77, 200}) {
    ASSERT_EQ(store::get(CONTACT, gone), 0);
    ASSERT_EQ(store::del(CONTACT), 0);
  }
  ASSERT_EQ(store::begin({&CONTACT}), 0);
  EXPECT_TRUE(store::parts(CONTACT, 3).empty());
  ASSERT_EQ(store::commit(), 0);

  struct Row {
    std::int32_t recno;
    std::string bytes;  // record then memo
  };
  // Reads each part on its own thread and returns the code that ended each one. Both vectors get
  // their full size before the first thread starts, and thread i touches only codes[i] and
  // rows[i], so the threads need no lock and no element moves under them.
  auto read_parts = [](int n, std::vector<std::vector<Row>>& rows) {
    std::vector<std::unique_ptr<store::Part>> parts = store::parts(CONTACT, n);
    std::vector<int> codes(parts.size());
    rows.assign(parts.size(), {});
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < parts.size(); ++i)
      threads.emplace_back([&, i] {
        std::int32_t recno;
        const unsigned char *record, *memo;
        // The bytes are copied before the next call sets the pointers again. The two lengths, 72
        // for the record and 1014 for the memo, must add up to the size of CON, or the comparison
        // with get() further down fails.
        while ((codes[i] = parts[i]->next(recno, record, memo)) == 0)
          rows[i].push_back({recno, std::string(reinterpret_cast<const char*>(record), 72) +
                                        std::string(reinterpret_cast<const char*>(memo), 1014)});
      });
    // The codes and rows may be read only after every thread has been joined.
    for (std::thread& t : threads) t.join();
    return codes;
  };
  std::vector<std::vector<Row>> rows;
  std::vector<int> codes = read_parts(3, rows);
#ifdef STORE_TEST_ON_POSTGRES
  EXPECT_TRUE(codes.empty());  // the server back end reads through the cursor
  return;
#endif
  // Each part ends with 33, the normal end; any other code would mean that it stopped early.
  ASSERT_EQ(codes, std::vector<int>(3, kNotAvailable));
  // Kept across the parts and not reset for each, so one comparison checks both the order within a
  // part and that each part starts after the one before.
  std::int32_t last = 0;
  std::size_t seen = 0;
  for (const std::vector<Row>& part : rows)
    for (const Row& r : part) {
      EXPECT_GT(r.recno, last);
      last = r.recno;
      ++seen;
      ASSERT_EQ(store::get(CONTACT, r.recno), 0);
      EXPECT_EQ(r.bytes, std::string(reinterpret_cast<const char*>(&CON), sizeof CON)) << r.recno;
    }
  EXPECT_EQ(seen, 197u);
  // The work has to be really divided: one part with everything and two empty ones would pass the
  // checks above.
  EXPECT_FALSE(rows[0].empty() || rows[1].empty() || rows[2].empty());
  // The file is the program's again: it writes.
  seed::buffer(seed::Contact{.agency = "AB", .location = "02", .date = 1});
  ASSERT_EQ(store::add(CONTACT), 0);

  store::close(CONTACT);
  // This edit goes round the store, so the file is closed before it and opened again after it. It
  // cuts the memo of record 7 to a single byte. That record falls into the first of the two parts,
  // which has to report the invalid memo, while the second still reads to its normal end.
  raw_sql(path("CONTACT.DAT"), "UPDATE records SET memo = X'20' WHERE recno = 7;");
  ASSERT_EQ(store::open(CONTACT), 0);
  codes = read_parts(2, rows);
  EXPECT_EQ(codes, (std::vector<int>{store::kInvalidMemo, kNotAvailable}));
}

TEST_F(Semantics, ClearLowestBlankHighest) {
  struct Case {
    int n;
    unsigned char byte;
    std::int32_t date;
  };
  // The second argument of clear picks the fill: -1 gives the lowest value of each field, 0 blanks
  // and 1 the highest. Text becomes bytes of 0x00, spaces or 0xff, and the date the matching end
  // of its range or 0.
  for (Case c : {Case{-1, 0x00, INT32_MIN}, Case{0, ' ', 0}, Case{1, 0xff, INT32_MAX}}) {
    seed::buffer(
        seed::Contact{.agency = "AB", .location = "01", .date = 77, .notify = "Y", .memo = "memo"});
    store::clear(CONTACT, c.n);
    EXPECT_EQ(static_cast<std::int32_t>(CON.CNTCTDATE), c.date) << c.n;
    // Read as unsigned char because plain char may be signed, and 0xff would then be -1 and not
    // equal to the expected 255.
    for (unsigned char ch :
         std::string(CON.AGENCYCODE.view()) + CON.INFO.str() + CON.PRINT.str() + CON.MEMO.str())
      ASSERT_EQ(ch, c.byte) << c.n;
  }
  // Lowest and highest values bracket every key of an agency.
  for (std::int32_t d : {INT32_MIN + 1, 0, 1, INT32_MAX - 1}) {
    // The dates stop one short of both extremes, so the cleared values lie strictly outside what
    // is stored.
    seed::buffer(seed::Contact{.agency = "AB", .location = "01", .date = d, .notify = "N"});
    ASSERT_EQ(store::add(CONTACT), 0) << d;
  }
  // AA with a high location and AC with a blank one are the neighbours of AB in the key. A bracket
  // that reached too far would read one of them instead of a contact of AB.
  seed::buffer(seed::Contact{.agency = "AA", .location = "99", .date = 1, .notify = "N"});
  ASSERT_EQ(store::add(CONTACT), 0);
  seed::buffer(seed::Contact{.agency = "AC", .location = "  ", .date = 1, .notify = "N"});
  ASSERT_EQ(store::add(CONTACT), 0);
  store::clear(CONTACT, -1);
  CON.AGENCYCODE = "AB";
  // Only the agency is filled in after the clear, so the position lies ahead of the first entry of
  // AB, and next reads its lowest date.
  store::set(CONTACTKEY, CONTACTKEY, 0);
  ASSERT_EQ(store::next(CONTACT), 0);
  EXPECT_EQ(static_cast<std::int32_t>(CON.CNTCTDATE), INT32_MIN + 1);
  store::clear(CONTACT, 1);
  CON.AGENCYCODE = "AB";
  // The mirror of the case above: highest values and the highest record number lie behind the last
  // entry of AB, so previous reads its highest date.
  store::set(CONTACTKEY, CONTACTKEY, INT32_MAX);
  ASSERT_EQ(store::previous(CONTACT), 0);
  EXPECT_EQ(static_cast<std::int32_t>(CON.CNTCTDATE), INT32_MAX - 1);
}

TEST_F(Semantics, NotifyFilterSharesThePosition) {
  // Dates 1..20 on one branch; 4, 9 and 17 marked.
  for (int d = 1; d <= 20; ++d) {
    // Added in date order to an empty file, so each contact's record number equals its date; the
    // cases below use the date as both.
    seed::buffer(seed::Contact{.agency = "AB",
                               .location = "01",
                               .date = d,
                               .notify = d == 4 || d == 9 || d == 17 ? "Y" : "N"});
    ASSERT_EQ(store::add(CONTACT), 0);
  }
  // Collects the dates of marked contacts from the present position until a step fails, so what it
  // returns depends on where the last set or step left off.
  auto marked = [](int dir) {
    std::string out;
    while ((dir > 0 ? store::next(CONTACT, kNotifyFilter)
                    : store::previous(CONTACT, kNotifyFilter)) == 0)
      out += std::to_string(CON.CNTCTDATE) + ",";
    return out;
  };
  store::set(CONTACTKEY);
  EXPECT_EQ(marked(1), "4,9,17,");
  EXPECT_TRUE(store::eof(CONTACT, kNotifyFilter));
  EXPECT_FALSE(store::bof(CONTACT, kNotifyFilter));
  // The forward walk stopped on 17, so going back starts with the marked contact before it. After
  // a fresh set, as below, previous starts from the end and reads 17 as well.
  EXPECT_EQ(marked(-1), "9,4,");
  store::set(CONTACTKEY);
  EXPECT_EQ(marked(-1), "17,9,4,");

  struct Case {
    std::int32_t date;
    const char* next_reads;
    const char* previous_reads;
    bool eof, bof;
  };
  // On a marked contact, such as 9, both directions read it. From 10, which is not marked, next
  // goes on to 17 and previous back to 9. Before 4 or after 17 one direction has nothing left, and
  // bof or eof says so although unmarked contacts remain there.
  const Case cases[] = {
      {9, "9", "9", false, false}, {10, "17", "9", false, false}, {18, "", "17", true, false},
      {3, "4", "", false, true},   {4, "4", "4", false, false},
  };
  for (const Case& c : cases) {
    for (int dir : {1, -1}) {
      seed::buffer(seed::Contact{.agency = "AB", .location = "01", .date = c.date, .notify = "N"});
      store::set(CONTACTKEY, CONTACTKEY, static_cast<std::int32_t>(c.date));  // recno == date here
      EXPECT_EQ(store::eof(CONTACT, kNotifyFilter), c.eof) << c.date;
      EXPECT_EQ(store::bof(CONTACT, kNotifyFilter), c.bof) << c.date;
      int rc =
          dir > 0 ? store::next(CONTACT, kNotifyFilter) : store::previous(CONTACT, kNotifyFilter);
      EXPECT_EQ(rc == 0 ? std::to_string(CON.CNTCTDATE) : "",
                (dir > 0 ? c.next_reads : c.previous_reads))
          << c.date << " " << dir;
    }
  }
  // Mixed with plain steps: the filtered step starts from the plain position.
  store::set(CONTACTKEY);
  // Ten plain steps reach date 10, and the filtered step goes from there to 17. The plain previous
  // then gives 16, so the filtered step moved the shared position too.
  for (int i = 0; i < 10; ++i) ASSERT_EQ(store::next(CONTACT), 0);
  ASSERT_EQ(store::next(CONTACT, kNotifyFilter), 0);
  EXPECT_EQ(static_cast<std::int32_t>(CON.CNTCTDATE), 17);
  ASSERT_EQ(store::previous(CONTACT), 0);
  EXPECT_EQ(static_cast<std::int32_t>(CON.CNTCTDATE), 16);
  // A put that unmarks the contact takes it out of the filter at once.
  seed::buffer(seed::Contact{.agency = "AB", .location = "01", .date = 9, .notify = "N"});
  ASSERT_EQ(store::get(CONTACT, CONTACTKEY), 0);
  // The get has replaced the seeded N with the stored Y, so the mark must be cleared after it and
  // before the put.
  CON.NOTIFY = "N";
  ASSERT_EQ(store::put(CONTACT), 0);
  store::set(CONTACTKEY);
  EXPECT_EQ(marked(1), "4,17,");
}

TEST_F(Semantics, OpenCloseAndNothingBeside) {
  seed::buffer(seed::Agency{.code = "A"});
  ASSERT_EQ(store::add(AGENCY), 0);
  EXPECT_EQ(store::open(AGENCY), kAlreadyOpen);
  EXPECT_EQ(store::error(), "FILE ALREADY OPEN");
  EXPECT_EQ(store::create(AGENCY), kAlreadyOpen);
  store::close(AGENCY);
  store::close(CONTACT);
  EXPECT_EQ(stray_files(dir_), "");
  EXPECT_EQ(store::create(AGENCY), store::kAccessDenied);  // never replaces a file
  ASSERT_EQ(store::open(AGENCY), 0);
  // The successful open clears the code and text that the refused create left behind.
  EXPECT_EQ(store::errorcode(), 0);
  EXPECT_EQ(store::error(), "");
  seed::buffer(seed::Agency{.code = "A"});
  // The agency added at the start is still there, so the refused create did not empty the file.
  EXPECT_EQ(store::get(AGENCY, AGENCYKEY), 0);
  // The fixture creates only AGENCY and CONTACT, so LOCATION was never opened here.
  EXPECT_EQ(store::next(LOCATION), store::kFileNotOpen);
  EXPECT_EQ(store::error(), "FILE NOT OPEN");
  store::close_all();
  EXPECT_EQ(stray_files(dir_), "");
}

// Needs no data file, so it is a plain TEST without the fixture. Codes that have no text of their
// own, such as 73 and 1000, give the general one.
TEST(StoreTexts, CodesAndTexts) {
  struct Case {
    int code;
    const char* text;
  };
  const Case cases[] = {{0, ""},
                        {2, "FILE NOT FOUND"},
                        {3, "PATH NOT FOUND"},
                        {5, "ACCESS DENIED"},
                        {27, "DATA FILE DOES NOT MATCH PROGRAM"},
                        {33, "RECORD NOT AVAILABLE"},
                        {35, "RECORD NOT FOUND"},
                        {38, "INVALID KEY FILE"},
                        {40, "CREATES DUPLICATE KEY"},
                        {46, "KEY FILE MUST BE REBUILT"},
                        {51, "FILE ALREADY OPEN"},
                        {60, "INVALID MEMO FILE"},
                        {73, "UNKNOWN ERROR"},
                        {1000, "UNKNOWN ERROR"}};
  for (const Case& c : cases) EXPECT_STREQ(store::text_of(c.code), c.text) << c.code;
  // For 61 to 72 only the length is checked, at most 30 characters; the wording is left open.
  for (int c = 61; c <= 72; ++c) EXPECT_LE(std::string(store::text_of(c)).size(), 30u) << c;
}

}  // namespace
}  // namespace store_test

namespace store_test {
namespace {

// Every statement the store prepares, after every kind of operation has
// run, must search an index or the primary key in the order it reads: no
// temporary sort, no unindexed scan of the records in key order.
TEST_F(Semantics, EveryStatementUsesAnIndex) {
  for (int d = 1; d <= 30; ++d) {
    seed::buffer(seed::Contact{
        .agency = "AB", .location = d % 2 ? "01" : "02", .date = d, .notify = d % 3 ? "N" : "Y"});
    ASSERT_EQ(store::add(CONTACT), 0);
  }
  ASSERT_EQ(store::get(CONTACT, 5), 0);
  ASSERT_EQ(store::del(CONTACT), 0);
  ASSERT_EQ(store::add(CONTACT), 0);
  ASSERT_EQ(store::put(CONTACT), 0);
  (void)store::duplicate(CONTACTKEY);
  ASSERT_EQ(store::get(CONTACT, CONTACTKEY), 0);
  for (bool keyed : {false, true}) {
    for (int filter : {-1, kNotifyFilter}) {
      auto step = [&](int dir) {
        return filter < 0
                   ? (dir > 0 ? store::next(CONTACT) : store::previous(CONTACT))
                   : (dir > 0 ? store::next(CONTACT, filter) : store::previous(CONTACT, filter));
      };
      // From each end, from a point, and after a read (inclusive/exclusive).
      for (int dir : {1, -1}) {
        keyed ? store::set(CONTACTKEY) : store::set(CONTACT);
        ASSERT_EQ(step(dir), 0);
        ASSERT_EQ(step(dir), 0);
        ASSERT_EQ(step(-dir), 0);
        seed::buffer(seed::Contact{.agency = "AB", .location = "01", .date = 7, .notify = "N"});
        if (keyed) {
          store::set(CONTACTKEY, CONTACTKEY, 7);
          ASSERT_EQ(step(dir), 0);
        }
      }
    }
  }
  const auto plans = store::detail::query_plans(CONTACT);
  if (plans.empty()) GTEST_SKIP() << "the back end shows no query plans (Table::plans)";
  EXPECT_GE(plans.size(), 20u);
  for (const std::string& p : plans) {
    SCOPED_TRACE(p);
    EXPECT_EQ(p.find("TEMP B-TREE"), std::string::npos);
    const bool key_order = p.find("ORDER BY key") != std::string::npos;
    if (key_order) {
      const bool filtered = p.find("NOTIFY") != std::string::npos;
      EXPECT_NE(p.find(filtered ? "USING INDEX NOTIFY_index" : "USING INDEX key_index"),
                std::string::npos);
      if (p.find("(?1, ?2)") != std::string::npos) {
        EXPECT_NE(p.find("SEARCH"), std::string::npos);
      }
    } else if (p.find("SCAN") != std::string::npos) {
      // Only the stepping scan of record-number order from either end.
      EXPECT_NE(p.find("ORDER BY recno"), std::string::npos);
      EXPECT_EQ(p.find("recno <"), std::string::npos);
      EXPECT_EQ(p.find("recno >"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace store_test
