// Set-up: the layer's state, and the terminal it is shown on and read from.
#include "runtime/fatal.h"
#include "runtime/screen/help.h"
#include "runtime/screen/state.h"

namespace screen {
namespace detail {

// Holds the layer's shared state and the one attached back end, and passes frames out and keys in
// between them. A key read presents the frame first, so drawing done before it shows without a
// flush. With nothing attached, presenting and beeping do nothing.
State g_state;

namespace {
term::Backend* g_backend = nullptr;

void shutdown_backend() {
  if (g_backend != nullptr) g_backend->shutdown();
}
}  // namespace

Win& top() { return g_state.stack.empty() ? g_state.base : *g_state.stack.back(); }
bool has_window() { return !g_state.stack.empty(); }

void present_now() {
  if (g_backend != nullptr) g_backend->present(g_state.frame);
}

// A resize never reaches the caller: the frame is presented again and the read repeated. With no
// back end the answer is Ctrl-Esc.
int raw_key() {
  if (g_backend == nullptr) return keys::kCtrlEsc;
  for (;;) {
    present_now();
    int k = g_backend->read_key();
    if (k != keys::kResize) return k;
  }
}

void sound_beep() {
  if (g_backend != nullptr) g_backend->beep();
}

}  // namespace detail

bool key_waiting() { return detail::g_backend != nullptr && detail::g_backend->key_waiting(); }

int read_key() {
  int k = detail::raw_key();
  detail::top().key = k;
  return k;
}

void attach(term::Backend* backend) {
  detail::g_backend = backend;
  if (backend != nullptr) rt::at_exit_terminal(detail::shutdown_backend);
}

const term::Frame& frame() { return detail::g_state.frame; }

// Dropping the stack restores no cells; a Window destroyed later finds no entry and returns.
void reset() {
  // The terminal stays attached.
  detail::g_state = detail::State{};
  detail::forget_help();
}

}  // namespace screen
