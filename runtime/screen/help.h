// Reading one topic of the help file. Internal to the screen layer (and its
// tests); the format is described in help.cpp.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace screen::detail {

struct HelpTopic {
  enum Status { kFound, kNoFile, kMissing, kNotFound } status = kNotFound;
  std::string title;
  std::vector<std::string> lines;  // wrapped to the help window's width
};

// kNoFile: no help file named; kMissing: it cannot be opened or read; kNotFound: no
// section for the topic (names compare without regard to case).
HelpTopic find_help(const std::string& path, std::string_view topic);

// Forgets the help file (screen::reset).
void forget_help();

}  // namespace screen::detail
