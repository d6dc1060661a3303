/*
 * Passes rows from a reading thread to the caller in a fixed set of batches that circulate between
 * two queues. run() takes a batch from free_, copies rows into it and puts it on full_; next()
 * walks through it and gives it back. One mutex guards both queues and stop_, while a batch's
 * contents belong to whichever side has taken it.
 */
#include "cli/rows.h"

#include <cstring>

namespace cli {
namespace {
// Rows a batch holds, and batches in all: enough that neither side waits on
// the other's every row, little memory (under 4 MB with memos).
constexpr int kRows = 256;
constexpr int kBatches = 8;
}  // namespace

RowStream::RowStream(const DataFile& f, std::function<bool()> read)
    : file_(f),
      read_(std::move(read)),
      record_size_(f.file->decl().record_size),
      memo_size_(f.memo_text ? f.file->decl().memo_size : 0),
      stride_(record_size_ + memo_size_),
      batches_(kBatches) {
  for (Batch& b : batches_) {
    b.bytes.resize(stride_ * kRows);
    free_.push_back(&b);
  }
  thread_ = std::thread([this] { run(); });
}

RowStream::~RowStream() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

// The oldest batch of the queue once there is one; nullptr once stopped.
RowStream::Batch* RowStream::wait_for(std::vector<Batch*>& queue) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return stop_ || !queue.empty(); });
  // A stop does not drop what is queued: run() reads on until free_ is empty, at most 8 x 256 =
  // 2048 rows, so read_ must stay callable until the destructor returns.
  if (queue.empty()) return nullptr;
  Batch* b = queue.front();
  queue.erase(queue.begin());
  return b;
}

void RowStream::run() {
  const auto* record = static_cast<const unsigned char*>(file_.record);
  for (bool more = true; more;) {
    Batch* b = wait_for(free_);
    if (!b) return;
    b->count = 0;
    // A full batch ends the loop before read_ is called, leaving `more` true. With exactly 256
    // rows a second batch follows, empty and marked last.
    while (b->count < kRows && (more = read_())) {
      unsigned char* slot = b->bytes.data() + stride_ * static_cast<std::size_t>(b->count);
      std::memcpy(slot, record, record_size_);
      if (memo_size_ > 0) std::memcpy(slot + record_size_, file_.memo_text, memo_size_);
      ++b->count;
    }
    b->last = !more;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      full_.push_back(b);
    }
    changed_.notify_all();
  }
}

bool RowStream::next(DataFile& view) {
  if (ended_) return false;
  while (!current_ || at_ == current_->count) {
    if (current_) {
      // Copied before the batch goes back, since run() may then refill it at once.
      const bool last = current_->last;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        free_.push_back(current_);
      }
      changed_.notify_all();
      current_ = nullptr;
      // ended_ keeps a later call from waiting for a batch that will not come.
      if (last) return !(ended_ = true);
    }
    current_ = wait_for(full_);
    at_ = 0;
    if (!current_) return !(ended_ = true);
  }
  unsigned char* slot = current_->bytes.data() + stride_ * static_cast<std::size_t>(at_);
  view.record = slot;
  if (memo_size_ > 0) view.memo_text = reinterpret_cast<char*>(slot + record_size_);
  ++at_;
  return true;
}

}  // namespace cli
