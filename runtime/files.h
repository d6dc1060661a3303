// Small facts about paths that more than one layer needs.
#pragma once

#include <string>

namespace rt {

// True when `path` names something that exists and is not a regular file
// (a device such as /dev/null or /dev/stdout, a FIFO, a socket), following
// links. Such a destination is written in place: a document written beside
// it and renamed over it would replace the device itself.
bool is_special_file(const std::string& path);

}  // namespace rt
