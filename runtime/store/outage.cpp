#include "runtime/store/outage.h"

#include "runtime/store/internal.h"

namespace store {
namespace {

OutageHandler g_handler = nullptr;
bool g_in_snapshot = false;
bool g_lost = false;

// A batch is open: its transaction died with the connection, so none of
// its writes can commit any more. Its reads fail to the writer, who then
// reports the write failed, rather than wait for a server they could never
// use again.
bool in_batch() {
  for (File* f = open_files(); f; f = f->impl().next_open)
    if (f->impl().in_batch) return true;
  return false;
}

}  // namespace

void set_outage_handler(OutageHandler handler) { g_handler = handler; }

bool read_again(const char* operation, int code) {
  const std::string why = code == kReadFailed ? medium().unreachable() : "";
  if (!why.empty()) {
    if (g_in_snapshot || in_batch()) {
      g_lost = g_in_snapshot;
      set_error(code);
      return false;
    }
    if (g_handler && g_handler(why)) return true;
  }
  die(operation, code);
}

int begin_snapshot() {
  for (;;) {
    const int code = medium().begin_snapshot();
    if (code == 0 || !read_again("SNAPSHOT", code)) {
      g_in_snapshot = code == 0;
      g_lost = false;
      return set_error(code);
    }
  }
}

void end_snapshot() {
  medium().end_snapshot();
  g_in_snapshot = false;
  g_lost = false;
}

bool snapshot_lost() { return g_lost; }

}  // namespace store
