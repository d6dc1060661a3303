// The store's core alone, linked with no back end: choosing a back end by
// the form of its connection, and what the seam does for a back end that
// implements only what every one must.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/store/backend.h"

namespace {

using store::backend::Backend;
using store::backend::Kind;
using store::backend::Table;

// A medium with no tables: the least a back end implements.
class Bare : public Backend {
 public:
  explicit Bare(std::string called) : name(std::move(called)) {}
  int open(const store::FileDecl&, std::unique_ptr<Table>&) override {
    return store::kNotSupported;
  }
  int create(const store::FileDecl&, std::unique_ptr<Table>&) override {
    return store::kNotSupported;
  }
  std::string name;
};

std::string opened_by(const std::string& connection, std::string* message = nullptr) {
  std::string why;
  auto b = store::backend::connect(connection, why);
  if (message) *message = why;
  return b ? static_cast<Bare&>(*b).name : "";
}

int g_dropped = 0;

// One binary, one list of kinds: the cases run in order.
TEST(Kinds, TheFormOfTheConnectionChoosesTheBackEnd) {
  std::string why;
  EXPECT_EQ(opened_by("", &why), "");
  EXPECT_FALSE(why.empty()) << "no kind yet: the reason is given";

  auto takes_empty = [](const std::string& c) { return c.empty(); };
  auto takes_any = [](const std::string&) { return true; };
  auto takes_mem = [](const std::string& c) { return c.starts_with("mem:"); };
  // The catch-all is added first and still asked last.
  ASSERT_TRUE(
      store::backend::add_kind({"any", takes_any, true,
                                [](const std::string& c, std::string&) -> std::unique_ptr<Backend> {
                                  return std::make_unique<Bare>("any " + c);
                                },
                                [](char* c) { std::memset(c, '*', std::strlen(c)); }, nullptr}));
  ASSERT_TRUE(
      store::backend::add_kind({"files", takes_empty, false,
                                [](const std::string&, std::string&) -> std::unique_ptr<Backend> {
                                  return std::make_unique<Bare>("files");
                                },
                                nullptr, [] { ++g_dropped; }}));
  ASSERT_TRUE(store::backend::add_kind(
      {"mem", takes_mem, false,
       [](const std::string&, std::string& message) -> std::unique_ptr<Backend> {
         message = "no such memory";
         return nullptr;
       },
       nullptr, nullptr}));

  EXPECT_EQ(opened_by(""), "files");
  EXPECT_EQ(opened_by("host=db1"), "any host=db1");
  EXPECT_EQ(opened_by("mem:1", &why), "");
  EXPECT_EQ(why, "no such memory");

  // Only the kind of the connection hides its secrets.
  char mem[] = "mem:secret", other[] = "password=x";
  store::backend::hide_secret(mem);
  store::backend::hide_secret(other);
  EXPECT_STREQ(mem, "mem:secret");
  EXPECT_STREQ(other, "**********");

  store::drop_snapshots();
  EXPECT_EQ(g_dropped, 1);
}

// What a back end without files, holds or snapshots gets from the seam.
TEST(Kinds, TheSeamsDefaultsSayWhatABareBackEndDoes) {
  Bare b("bare");
  const store::FileDecl decl{"AGENCY", "AGENCY.DAT", 8, {}, "AGY:KEY", {}};
  std::size_t failed = 9, replaced = 9;
  EXPECT_EQ(b.check_copy(decl, "/x"), store::kNotSupported);
  EXPECT_EQ(b.restore({}, failed, replaced), store::kNotSupported);
  EXPECT_EQ(failed + replaced, 0u);
  std::vector<std::unique_ptr<Table>> tables;
  EXPECT_EQ(b.open_snapshot({&decl}, nullptr, tables, failed), store::kNotSupported);
  EXPECT_EQ(b.begin_snapshot(), 0);
  EXPECT_FALSE(b.commits_together());
  EXPECT_EQ(b.place(decl), "AGENCY.DAT");

  // The store passes the seam's answers on as they are.
  store::backend::set_backend(std::make_unique<Bare>("set"));
  EXPECT_EQ(store::check_copy(decl, "/x"), store::kNotSupported);
  store::backend::set_backend(nullptr);
}

}  // namespace
