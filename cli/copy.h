// Copying a plain file whole: into a temporary name beside the target,
// synced, then renamed over it (store::Output: never onto a data file, a
// link at the target replaced). Internal to cli/.
#pragma once

#include <string>

namespace cli {

constexpr const char* kHelpFile = "TARVEN.HLP";

// "" when done, else why not (the path and the system's reason).
std::string copy_file(const std::string& from, const std::string& to);

}  // namespace cli
