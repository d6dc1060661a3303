#include "cli/keyset.h"

#include <cstdint>
#include <cstring>

namespace cli {
namespace {
std::uint64_t hash(std::string_view k) {
  std::uint64_t h = 1469598103934665603ull;
  for (char c : k) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return h ^ (h >> 29);
}
int line_at(const unsigned char* p) {
  int v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
}  // namespace

KeySet::KeySet(std::size_t key_size) : key_size_(key_size), slot_size_(key_size + sizeof(int)) {}

// The slot holding the key, or the empty slot where it would go.
std::size_t KeySet::slot_of(std::string_view key) const {
  std::size_t i = hash(key) & (capacity_ - 1);
  for (;;) {
    const unsigned char* p = &table_[i * slot_size_];
    if (line_at(p + key_size_) == 0 || std::memcmp(p, key.data(), key_size_) == 0) return i;
    i = (i + 1) & (capacity_ - 1);
  }
}

int KeySet::find(std::string_view key) const {
  if (capacity_ == 0) return 0;
  return line_at(&table_[slot_of(key) * slot_size_ + key_size_]);
}

void KeySet::insert(std::string_view key, int line) {
  if ((count_ + 1) * 4 > capacity_ * 3) grow();
  unsigned char* p = &table_[slot_of(key) * slot_size_];
  std::memcpy(p, key.data(), key_size_);
  std::memcpy(p + key_size_, &line, sizeof line);
  ++count_;
}

void KeySet::grow() {
  std::vector<unsigned char> old;
  old.swap(table_);
  std::size_t old_capacity = capacity_;
  capacity_ = capacity_ == 0 ? 1024 : capacity_ * 2;
  table_.assign(capacity_ * slot_size_, 0);
  for (std::size_t i = 0; i < old_capacity; ++i) {
    const unsigned char* p = &old[i * slot_size_];
    int line = line_at(p + key_size_);
    if (line == 0) continue;
    unsigned char* q = &table_[slot_of({reinterpret_cast<const char*>(p), key_size_}) * slot_size_];
    std::memcpy(q, p, slot_size_);
  }
}

}  // namespace cli
