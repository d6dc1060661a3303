// Screens checked against golden text dumps kept beside the tests.
//
// A dump is what the screen shows, row by row (code page 437 as the
// characters a terminal shows, trailing blanks left out, a NUL byte as ␀),
// the cursor, and a colour map: a legend giving each hue on the screen a
// letter, then one letter a cell. A golden file holds one window: one or
// more screens, each under a "== <state>" line.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "runtime/term/backend.h"

namespace golden {

std::string dump(const term::Frame& f);

// The screens of one window, by state, against tests/<path>. With
// TARVEN_UPDATE_GOLDEN=1 in the environment the file is written instead
// (then read the diff before committing it).
using Screens = std::vector<std::pair<std::string, term::Frame>>;
::testing::AssertionResult matches(const std::string& path, const Screens& screens);

}  // namespace golden
