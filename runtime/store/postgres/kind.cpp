// The shared back end's place among the kinds: it takes every connection
// that is not the files' empty one (a libpq connection string or URI, which
// libpq itself judges).
#include "runtime/store/postgres/postgres.h"
#include "runtime/store/postgres/pq.h"

namespace store::pg {
namespace {

[[maybe_unused]] const bool g_kind = backend::add_kind(
    {"postgres", [](const std::string& connection) { return !connection.empty(); }, true, connect,
     pq::hide_password, nullptr});

}  // namespace
}  // namespace store::pg
