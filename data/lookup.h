// A record read by the key value in its buffer, or a blank buffer when no
// record has it, so that the fields of a missing record show and print as
// blanks. Used by the forms' names, the tables' looked-up columns and the
// reports. Only reads: nothing here writes a data file.
#pragma once

#include "runtime/store/store.h"

namespace data {

// True when the record was read; otherwise `f`'s buffer is all blanks.
bool read_or_blank(store::File& f, store::Key k);

}  // namespace data
