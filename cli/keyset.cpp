#include "cli/keyset.h"

#include <sqlite3.h>

namespace cli {
namespace {
// 8 MB of filter: at a million keys about one lookup in 10^5 passes it in
// vain; at ten million about one in twenty. Either way the answer is exact.
constexpr std::size_t kFilterWords = (std::size_t{1} << 26) / 64;

std::uint64_t hash(std::string_view k, std::uint64_t seed) {
  std::uint64_t h = 1469598103934665603ull ^ seed;
  for (char c : k) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  h ^= h >> 31;
  h *= 0x9e3779b97f4a7c15ull;
  return h ^ (h >> 29);
}

// The filter's three bits of a key.
template <typename Each>
void bits_of(std::string_view key, Each each) {
  const std::uint64_t a = hash(key, 0), b = hash(key, 0x5bd1e995) | 1;
  for (std::uint64_t i = 0; i < 3; ++i) each((a + i * b) % (kFilterWords * 64));
}
}  // namespace

KeySet::KeySet(std::size_t key_size) : key_size_(key_size) {}

KeySet::~KeySet() {
  sqlite3_finalize(find_);
  sqlite3_finalize(insert_);
  sqlite3_close(db_);  // the scratch file goes with the connection
}

bool KeySet::fail() {
  if (error_.empty()) error_ = db_ ? sqlite3_errmsg(db_) : "out of memory";
  return false;
}

// The scratch file, made at the first key: an empty name is a private file
// that SQLite removes on closing; nothing in it needs to survive a crash,
// so it is one transaction never committed (pages reach the file only when
// the cache is full).
bool KeySet::open() {
  if (find_) return true;
  if (!error_.empty()) return false;
  filter_.assign(kFilterWords, 0);
  if (sqlite3_open_v2("", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
    return fail();
  if (sqlite3_exec(db_,
                   "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA cache_size = -4096;"
                   "CREATE TABLE taken(key BLOB PRIMARY KEY, line INTEGER NOT NULL) WITHOUT ROWID;"
                   "BEGIN",
                   nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db_, "SELECT line FROM taken WHERE key = ?1", -1, &find_, nullptr) !=
          SQLITE_OK ||
      sqlite3_prepare_v2(db_, "INSERT INTO taken VALUES(?1, ?2)", -1, &insert_, nullptr) !=
          SQLITE_OK) {
    sqlite3_finalize(find_);
    find_ = nullptr;
    return fail();
  }
  return true;
}

int KeySet::find(std::string_view key) {
  if (count_ == 0 || !find_) return 0;
  bool maybe = true;
  bits_of(key.substr(0, key_size_),
          [&](std::uint64_t bit) { maybe = maybe && (filter_[bit / 64] >> (bit % 64) & 1) != 0; });
  if (!maybe) return 0;
  sqlite3_bind_blob(find_, 1, key.data(), static_cast<int>(key_size_), SQLITE_STATIC);
  int line = sqlite3_step(find_) == SQLITE_ROW ? sqlite3_column_int(find_, 0) : 0;
  sqlite3_reset(find_);
  return line;
}

bool KeySet::insert(std::string_view key, int line) {
  if (!open()) return false;
  sqlite3_bind_blob(insert_, 1, key.data(), static_cast<int>(key_size_), SQLITE_STATIC);
  sqlite3_bind_int(insert_, 2, line);
  const int rc = sqlite3_step(insert_);
  sqlite3_reset(insert_);
  if (rc != SQLITE_DONE) return fail();
  bits_of(key.substr(0, key_size_),
          [&](std::uint64_t bit) { filter_[bit / 64] |= 1ull << (bit % 64); });
  ++count_;
  return true;
}

}  // namespace cli
