// The data files as tables on the test server: typed columns that any
// tool reads, the key as a partial unique index in the files' order, and
// tables of another layout refused without a change.
#include "runtime/store/postgres/schema.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "data/globals.h"
#include "runtime/cp437.h"
#include "tests/support/pg_server.h"

namespace {

using store::pg::Table;

class SchemaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(c.open(db.conninfo())) << c.error();
    reset_globals();
  }

  // Writes the file's record buffer (and memo) as row `recno`.
  pq::Result insert(const Table& t, int recno, const void* record, const void* memo = nullptr) {
    std::vector<pq::Param> params{std::to_string(recno)};
    t.add_field_params(static_cast<const unsigned char*>(record),
                       static_cast<const unsigned char*>(memo), params);
    return c.query("INSERT INTO " + t.qualified() + "(recno, " + t.field_columns() +
                       ") VALUES($1, " + t.field_values(2) + ")",
                   params);
  }

  std::string one(const std::string& sql) {
    pq::Result r = c.query(sql, {});
    EXPECT_TRUE(r.ok()) << sql << ": " << c.error();
    return r.ok() && r.rows() == 1 && !r.null(0, 0) ? std::string(r.text(0, 0)) : "NULL";
  }

  pg_test::ScratchDatabase db;
  pq::Connection c;
};

TEST_F(SchemaTest, TablesAreMadeWithTypedColumnsThatAnyToolReads) {
  for (const DataFile& f : kDataFiles) {
    Table t(f.file->decl());
    EXPECT_EQ(store::pg::check(c, t), store::kFileNotFound) << t.name();
    ASSERT_EQ(store::pg::create(c, t), 0) << t.name() << ": " << c.error();
    EXPECT_EQ(store::pg::check(c, t), 0) << t.name();
  }
  EXPECT_EQ(one("SELECT string_agg(column_name || ' ' || data_type || coalesce('(' || "
                "character_maximum_length || ')', ''), ', ' ORDER BY ordinal_position) FROM "
                "information_schema.columns WHERE table_schema = 'tarven' AND table_name = "
                "'contact'"),
            "recno integer, agencycode character varying(3), locationcode character varying(2), "
            "staffcode character varying(2), cntctdate date, cntctdate_day integer, info "
            "character varying(59), "
            "notify character varying(1), print character varying(1), memo text, version "
            "bigint");

  Table t(CONTACT.decl());
  CON.AGENCYCODE = "AB";
  CON.LOCATIONCODE = "01";
  CON.CNTCTDATE = dates::day_number(2024, 2, 29);
  CON.INFO = "Caf\x82 \xc9\xcd\xbb";
  CON.NOTIFY = "Y";
  CON.MEMO = "line one";
  ASSERT_TRUE(insert(t, 7, &CON, CON.MEMO.c).ok()) << c.error();
  const ContactRecord written = CON;
  CON.CNTCTDATE = 0;
  CON.LOCATIONCODE = "02";
  ASSERT_TRUE(insert(t, 8, &CON, CON.MEMO.c).ok()) << c.error();
  EXPECT_EQ(one("SELECT concat_ws('|', agencycode, locationcode, staffcode, cntctdate, info, "
                "notify, print, memo, recno, version) FROM tarven.contact WHERE recno = 7"),
            "AB|01||2024-02-29|Café ╔═╗|Y||line one|7|1");  // the first version
  EXPECT_EQ(one("SELECT count(*) FROM tarven.contact WHERE recno = 8 AND cntctdate IS NULL"), "1");

  pq::Result r = c.query("SELECT " + t.select_list() + " FROM tarven.contact WHERE recno = 7", {});
  ASSERT_EQ(r.rows(), 1);
  reset_globals();
  std::int32_t recno = 0;
  std::int64_t version = 0;
  t.load(r, 0, reinterpret_cast<unsigned char*>(&CON), reinterpret_cast<unsigned char*>(CON.MEMO.c),
         recno, version);
  EXPECT_EQ(recno, 7);
  EXPECT_EQ(version, 1);
  EXPECT_EQ(std::memcmp(&CON, &written, sizeof CON), 0);
}

TEST_F(SchemaTest, EveryByteOfCodePage437ComesBack) {
  Table t(BRANCH.decl());
  ASSERT_EQ(store::pg::create(c, t), 0);
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  for (std::size_t at = 0, recno = 1; at < all.size(); at += 20, ++recno) {
    BRA.ADDRESS1 = all.substr(at, 20);
    BRA.AGENCYCODE = std::to_string(recno);
    ASSERT_TRUE(insert(t, static_cast<int>(recno), &BRA).ok()) << c.error();
  }
  pq::Result r = c.query("SELECT " + t.select_list() + " FROM tarven.branch ORDER BY recno", {});
  std::string back;
  for (int i = 0; i < r.rows(); ++i) {
    std::int32_t recno = 0;
    std::int64_t version = 0;
    t.load(r, i, reinterpret_cast<unsigned char*>(&BRA), nullptr, recno, version);
    back += std::string(BRA.ADDRESS1.c, 20);
  }
  EXPECT_EQ(back.substr(0, all.size()), all);
  EXPECT_EQ(back.substr(all.size()), std::string(back.size() - all.size(), ' '));
}

TEST_F(SchemaTest, TheKeyIsUniqueLeavesNullKeysOutAndOrdersAsTheFilesDo) {
  Table t(AGENCY.decl());
  ASSERT_EQ(store::pg::create(c, t), 0);
  // Control glyphs sort below the blank that pads a shorter code, and
  // bytes above 0x7F by their byte, not by their character.
  const char* codes[] = {"B", "\x82", "\xff", "A\x01", "a", "A", "AB", "\xc9", "\xe1", "", ""};
  int recno = 0;
  for (const char* code : codes) {
    AGY.AGENCYCODE = code;
    ASSERT_TRUE(insert(t, ++recno, &AGY).ok()) << code << ": " << c.error();
  }
  AGY.AGENCYCODE = "AB";
  EXPECT_EQ(insert(t, ++recno, &AGY).sqlstate(), "23505");

  std::vector<std::string> want;
  for (const char* code : codes)
    if (*code) {
      AGY.AGENCYCODE = code;
      want.emplace_back(AGY.AGENCYCODE.c, 3);
    }
  std::sort(want.begin(), want.end());
  const std::string select = "SELECT " + t.select_list() + " FROM tarven.agency WHERE " +
                             t.key_present() + " AND (" + t.key_order() + ") > ($1) ORDER BY " +
                             t.key_order();
  // From the lowest value (a NUL-filled buffer) all keyed records, in order;
  // from each entry the rest.
  for (std::size_t from = 0; from <= want.size(); ++from) {
    std::string bound = from == 0 ? std::string(3, '\0') : want[from - 1];
    std::memcpy(AGY.AGENCYCODE.c, bound.data(), 3);
    std::vector<pq::Param> params;
    t.add_key_params(reinterpret_cast<unsigned char*>(&AGY), params);
    pq::Result r = c.query(select, params);
    ASSERT_TRUE(r.ok()) << c.error();
    std::vector<std::string> got;
    for (int i = 0; i < r.rows(); ++i) {
      std::int32_t n = 0;
      std::int64_t v = 0;
      t.load(r, i, reinterpret_cast<unsigned char*>(&AGY), nullptr, n, v);
      got.emplace_back(AGY.AGENCYCODE.c, 3);
    }
    EXPECT_EQ(got, std::vector<std::string>(want.begin() + static_cast<long>(from), want.end()))
        << "from " << from;
  }
  // The ordered range is read through the partial index.
  ASSERT_TRUE(c.exec("SET enable_seqscan = off").ok());
  AGY.AGENCYCODE = "A";
  std::vector<pq::Param> params;
  t.add_key_params(reinterpret_cast<unsigned char*>(&AGY), params);
  pq::Result plan = c.query("EXPLAIN " + select + " LIMIT 16", params);
  std::string text;
  for (int i = 0; i < plan.rows(); ++i) text += std::string(plan.text(i, 0)) + "\n";
  EXPECT_NE(text.find("Index Scan using agency_key"), std::string::npos) << text;
  EXPECT_EQ(text.find("Sort"), std::string::npos) << text;
}

TEST_F(SchemaTest, ATableOfAnotherLayoutIsRefusedAndLeftAsItIs) {
  struct Case {
    const char* change;
  } cases[] = {
      {"UPDATE tarven.layout SET value = value || ' ' WHERE name = 'location'"},
      {"ALTER TABLE tarven.location ADD COLUMN extra integer"},
      {"ALTER TABLE tarven.location ALTER COLUMN location TYPE varchar(30)"},
      {"DELETE FROM tarven.layout WHERE name = 'location'"},
      {"DROP TABLE tarven.location; CREATE TABLE tarven.location(locationcode text)"},
      {"CREATE OR REPLACE FUNCTION tarven.cp437_order(text, integer) RETURNS text LANGUAGE sql "
       "IMMUTABLE AS 'SELECT $1'"},
  };
  Table t(LOCATION.decl());
  const std::string snapshot =
      "SELECT (SELECT coalesce(string_agg(value, ''), '') FROM tarven.layout) || (SELECT "
      "string_agg(attname || format_type(atttypid, atttypmod), ' ') FROM pg_attribute WHERE "
      "attrelid = 'tarven.location'::regclass AND attnum > 0 AND NOT attisdropped) || (SELECT "
      "prosrc FROM pg_proc WHERE proname = 'cp437_order')";
  for (const Case& k : cases) {
    ASSERT_TRUE(c.exec("DROP SCHEMA IF EXISTS tarven CASCADE").ok());
    ASSERT_EQ(store::pg::create(c, t), 0);
    ASSERT_TRUE(c.exec(k.change).ok()) << k.change << ": " << c.error();
    const std::string before = one(snapshot);
    EXPECT_EQ(store::pg::check(c, t), store::kMismatch) << k.change;
    EXPECT_EQ(store::pg::create(c, t), 0) << k.change;  // finds it made
    EXPECT_EQ(store::pg::check(c, t), store::kMismatch) << k.change;
    EXPECT_EQ(one(snapshot), before) << k.change;
  }
}

TEST_F(SchemaTest, AMissingIndexIsReportedAndBuiltAgain) {
  Table t(CONTACT.decl());
  ASSERT_EQ(store::pg::create(c, t), 0);
  for (const char* index : {"contact_key", "contact_notify"}) {
    ASSERT_TRUE(c.exec(("DROP INDEX tarven." + std::string(index)).c_str()).ok());
    EXPECT_EQ(store::pg::check(c, t), store::kRebuild) << index;
    ASSERT_TRUE(c.exec("BEGIN").ok());
    EXPECT_EQ(store::pg::build(c, t), 0) << index << ": " << c.error();
    ASSERT_TRUE(c.exec("COMMIT").ok());
    EXPECT_EQ(store::pg::check(c, t), 0) << index;
  }
  // Two keyed records with one key value cannot be indexed: build refuses
  // and changes nothing.
  ASSERT_TRUE(c.exec("DROP INDEX tarven.contact_key").ok());
  CON.AGENCYCODE = "AB";
  ASSERT_TRUE(insert(t, 1, &CON, CON.MEMO.c).ok());
  ASSERT_TRUE(insert(t, 2, &CON, CON.MEMO.c).ok());
  ASSERT_TRUE(c.exec("BEGIN").ok());
  EXPECT_EQ(store::pg::build(c, t), store::kDuplicate);
  ASSERT_TRUE(c.exec("ROLLBACK").ok());
  EXPECT_EQ(store::pg::check(c, t), store::kRebuild);
  EXPECT_EQ(one("SELECT count(*) FROM tarven.contact"), "2");
}

}  // namespace
