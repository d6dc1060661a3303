// Small facts about paths that more than one layer needs.
#pragma once

#include <string>

namespace rt {

// Syncs the directory `dir` itself, so that names made, renamed or removed
// in it survive a crash; best effort (nothing to report to anyone).
void sync_directory(const std::string& dir);
// The same for the directory that holds `path`.
void sync_directory_of(const std::string& path);

// True when `pid` (the decimal number a name begins with) names no process
// that runs: what such a process left half-made may go.
bool process_gone(const std::string& pid);

}  // namespace rt
