// Rows read on a thread of their own while the caller works through the
// rows read before them. Internal to cli/.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "data/globals.h"

namespace cli {

// The rows a read loop gives, in its order: each row's record and memo bytes
// as the file's buffers held them after the read.
// From construction until next() gives false (or destruction) the store and
// the file's buffers are the reading thread's alone.
class RowStream {
 public:
  // `read` reads the next row into f's buffers; false at the end.
  RowStream(const DataFile& f, std::function<bool()> read);
  ~RowStream();
  RowStream(const RowStream&) = delete;
  RowStream& operator=(const RowStream&) = delete;

  // Points view's record (and memo) at the next row's bytes, valid until the
  // following call; false at the end, when the store is the caller's again.
  bool next(DataFile& view);

 private:
  struct Batch {
    std::vector<unsigned char> bytes;
    int count = 0;
    bool last = false;
  };
  void run();
  Batch* wait_for(std::vector<Batch*>& queue);

  const DataFile& file_;
  std::function<bool()> read_;
  std::size_t record_size_, memo_size_, stride_;
  std::vector<Batch> batches_;
  std::vector<Batch*> free_, full_;  // each in the order taken
  Batch* current_ = nullptr;
  int at_ = 0;
  bool ended_ = false;  // next() gave false
  bool stop_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread thread_;
};

}  // namespace cli
