// The back end the files are opened on, and the kinds of back end to choose
// it from by the form of a connection's text.
#include "runtime/fatal.h"
#include "runtime/store/internal.h"

namespace store {
namespace {

// A fixed table, so that a signal handler may walk it (drop_snapshots).
constexpr int kMaxKinds = 8;
backend::Kind g_kinds[kMaxKinds];
int g_kind_count = 0;

// Never destroyed: files still open at exit close after static objects go,
// and a back end's tables may need it until then.
std::unique_ptr<backend::Backend>& g_medium() {
  static auto* b = new std::unique_ptr<backend::Backend>;
  return *b;
}

const backend::Kind* kind_of(const std::string& connection) {
  for (bool last : {false, true})
    for (int i = 0; i < g_kind_count; ++i)
      if (g_kinds[i].catch_all == last && g_kinds[i].takes(connection)) return &g_kinds[i];
  return nullptr;
}

}  // namespace

bool backend::add_kind(const Kind& kind) {
  if (g_kind_count == kMaxKinds) return false;
  g_kinds[g_kind_count++] = kind;
  return true;
}

std::unique_ptr<backend::Backend> backend::connect(const std::string& connection,
                                                   std::string& message) {
  const Kind* k = kind_of(connection);
  if (!k) {
    message = "no back end takes a connection of this form";
    return nullptr;
  }
  message.clear();
  return k->open(connection, message);
}

void backend::hide_secret(char* connection) {
  const Kind* k = kind_of(connection);
  if (k && k->hide_secret) k->hide_secret(connection);
}

backend::Backend& medium() {
  if (!g_medium()) {
    std::string why;
    g_medium() = backend::connect("", why);
    if (!g_medium()) rt::fatal("OPEN", kNotSupported, "no back end for the data files: " + why);
  }
  return *g_medium();
}

void backend::set_backend(std::unique_ptr<Backend> b) { g_medium() = std::move(b); }

void drop_snapshots() {
  for (int i = 0; i < g_kind_count; ++i)
    if (g_kinds[i].drop_snapshots) g_kinds[i].drop_snapshots();
}

}  // namespace store
