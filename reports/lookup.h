// The reports' lookups: the data layer's read by key, else a blank buffer.
#pragma once

#include "data/lookup.h"

namespace report {
using data::read_or_blank;
}  // namespace report
