// The keys an import has taken so far, each with the input line it came
// from, in memory that does not grow with the input: a fixed-size filter
// answers most lookups ("not taken") at once, and the keys themselves sit
// in a private scratch file with a bounded cache. Internal to cli/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace cli {

class KeySet {
 public:
  explicit KeySet(std::size_t key_size);
  ~KeySet();
  KeySet(const KeySet&) = delete;
  KeySet& operator=(const KeySet&) = delete;

  // The line an equal key was taken from, 0 when none (or after a failure).
  int find(std::string_view key);
  // Takes the key (not yet present) with its line (> 0); false when the
  // scratch file could not take it (error() says why).
  bool insert(std::string_view key, int line);
  std::size_t size() const { return count_; }
  const std::string& error() const { return error_; }

 private:
  bool open();
  bool fail();
  std::size_t key_size_;
  std::size_t count_ = 0;
  std::vector<std::uint64_t> filter_;  // bits, set by every key taken
  sqlite3* db_ = nullptr;
  sqlite3_stmt *find_ = nullptr, *insert_ = nullptr;
  std::string error_;
};

}  // namespace cli
