// The branches `tarven stale` lists, for every caller that lists them (the
// verb, the web view), so that all of them list the same.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "data/globals.h"

namespace cli {

struct Neglected {
  Str<2> branch;
  std::int32_t last;  // 0: never
};

// An agency's neglected branches, the most neglected first; false to stop.
using NeglectedVisit = std::function<bool(const Str<3>& agency, std::vector<Neglected>& list)>;

// Hands visit, agency by agency in key order, the branches whose last
// contact is on or before `cutoff` (a day number) or that have none: only
// agency *only when it is given, else every agency from `from` on (blank:
// the first). Reads BRANCH and CONTACT through their buffers; visit may
// read the other files, not BRANCH.
void neglected_branches(long long cutoff, const Str<3>* only, const Str<3>& from,
                        const NeglectedVisit& visit);

}  // namespace cli
