// A terminal for tests: keys come from a script, what was presented can be
// read back, beeps are counted. When the script runs out, read_key returns
// the fallback key (so no loop can hang) and ran_out() turns true; a program
// that still reads thousands of keys after that ignores the fallback key and
// would spin for ever, so the test process is stopped with a message.
#pragma once

#include <cstddef>
#include <deque>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/term/backend.h"
#include "runtime/term/keys.h"

namespace term {

class Scripted : public Backend {
 public:
  explicit Scripted(int fallback = keys::kCtrlEsc) : fallback_(fallback) {}

  // Keys read by blocking reads (accept and friends), in order.
  void push(int key);
  void push(std::initializer_list<int> keys);
  // Each byte of text as a printable key.
  void type(std::string_view text);
  // A key that is already waiting (typed ahead): key_waiting() is true while
  // such keys are at the head of the queue. Plain pushed keys are not
  // "waiting", so a report's stop test does not eat the script.
  void typeahead(int key);

  bool ran_out() const { return ran_out_; }
  int beeps() const { return beeps_; }
  std::size_t pending() const { return queue_.size(); }
  // The frame as last presented, and one row of it as text / a hue.
  const Frame& shown() const { return shown_; }
  std::string row(int r) const;          // 1-based, 80 bytes
  std::uint8_t hue(int r, int c) const;  // 1-based
  int presents() const { return presents_; }
  // Optionally keeps the frame shown at each key read (from the one this
  // call turns recording on), so that a test can look at a window that has
  // closed again by the time the script ends.
  void record_frames(bool on) { recording_ = on; }
  const std::vector<Frame>& frames() const { return frames_; }

  void present(const Frame& frame) override;
  int read_key() override;
  bool key_waiting() override;
  void beep() override { ++beeps_; }
  void shutdown() override {}

 private:
  struct Entry {
    int key;
    bool waiting;
  };
  std::deque<Entry> queue_;
  int fallback_;
  bool ran_out_ = false;
  int beeps_ = 0;
  int presents_ = 0;
  int fallbacks_ = 0;
  static constexpr int kMaxFallbacks = 10000;
  Frame shown_{};
  bool recording_ = false;
  std::vector<Frame> frames_;
};

}  // namespace term
