// The checks of `tarven check`, for the verbs that must know a register is
// sound before they go on (restore). Internal to cli/.
#pragma once

#include <cstdio>

namespace cli {

// Checks the data files of store::directory() as `tarven check` does: each
// file's own soundness, then the references between records, one line a
// problem on `out`. The files are closed again afterwards. The number of
// problems, or -1 when another copy of the program holds a file (said).
long check_files(std::FILE* out);

}  // namespace cli
