/*
 * Turns a keyed read that fails into a cleared buffer.
 */
#include "data/lookup.h"

namespace data {

bool read_or_blank(store::File& f, store::Key k) {
  if (store::get(f, k) == store::kOk) return true;
  store::clear(f);
  return false;
}

}  // namespace data
