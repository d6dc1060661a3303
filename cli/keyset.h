// The keys an import has taken so far, each with the input line it came
// from: fixed-size byte strings in one open-addressing table, so that a
// million contact keys take about 30 MB. Internal to cli/.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace cli {

class KeySet {
 public:
  explicit KeySet(std::size_t key_size);
  // The line an equal key was taken from, 0 when none.
  int find(std::string_view key) const;
  // Takes the key (not yet present) with its line (> 0).
  void insert(std::string_view key, int line);
  std::size_t size() const { return count_; }

 private:
  std::size_t slot_of(std::string_view key) const;
  void grow();
  std::size_t key_size_, slot_size_;
  std::size_t capacity_ = 0, count_ = 0;  // capacity: a power of two
  std::vector<unsigned char> table_;      // per slot: key, then the line (0: empty)
};

}  // namespace cli
