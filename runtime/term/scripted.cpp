/*
 * Keeps a queue of keys and a copy of the last frame: read_key takes from the queue's head,
 * present replaces the copy, and row and hue read only that copy, so a test sees nothing drawn
 * since the last present.
 */
#include "runtime/term/scripted.h"

#include <cstdio>
#include <cstdlib>

namespace term {

void Scripted::push(int key) { queue_.push_back({key, false}); }

void Scripted::push(std::initializer_list<int> keys) {
  for (int k : keys) push(k);
}

void Scripted::type(std::string_view text) {
  // Through unsigned char, so that bytes above 127 become keys 128 to 255, not negative codes.
  for (char ch : text) push(static_cast<unsigned char>(ch));
}

void Scripted::typeahead(int key) { queue_.push_back({key, true}); }

std::string Scripted::row(int r) const {
  std::string s(kCols, ' ');
  if (r < 1 || r > kRows) return s;
  for (int c = 0; c < kCols; ++c)
    s[static_cast<std::size_t>(c)] = static_cast<char>(shown_.cells[r - 1][c].ch);
  return s;
}

std::uint8_t Scripted::hue(int r, int c) const {
  if (r < 1 || r > kRows || c < 1 || c > kCols) return 0;
  return shown_.cells[r - 1][c - 1].hue;
}

void Scripted::present(const Frame& frame) {
  shown_ = frame;
  ++presents_;
}

int Scripted::read_key() {
  // Comes before the empty check, so reads answered by the fallback key record a frame too.
  if (recording_) frames_.push_back(shown_);
  if (queue_.empty()) {
    ran_out_ = true;
    // A loop that ignores the fallback key would spin for ever; a test
    // that gets here has failed, so say so and stop.
    if (++fallbacks_ > kMaxFallbacks) {
      std::fprintf(stderr,
                   "scripted terminal: the script ran out and the program kept reading keys\n");
      std::abort();
    }
    return fallback_;
  }
  int k = queue_.front().key;
  queue_.pop_front();
  return k;
}

// A plain key at the head hides typed-ahead keys behind it.
bool Scripted::key_waiting() { return !queue_.empty() && queue_.front().waiting; }

}  // namespace term
