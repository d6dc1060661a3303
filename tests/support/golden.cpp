/*
 * Renders captured screens as text and compares that text with a stored file. matches() joins one
 * dump() for each state, then either overwrites the golden file with the result or reads the file
 * back and reports the first line that differs. The comparison is byte for byte, so both
 * directions use binary mode.
 */
#include "tests/support/golden.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "runtime/cp437.h"

namespace golden {
namespace {

constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

std::string hex(unsigned v) {
  const char* d = "0123456789ABCDEF";
  return {d[(v >> 4) & 15], d[v & 15]};
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

std::string dump(const term::Frame& f) {
  std::string out;
  for (const auto& row : f.cells) {
    std::string line;
    for (const auto& cell : row) {
      if (cell.ch == 0)
        line += "\u2400";
      else
        line += rt::cp437_to_utf8(cell.ch);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
  }
  if (f.cursor_row == 0)
    out += "cursor: off\n";
  else
    out += "cursor: row " + std::to_string(f.cursor_row) + ", column " +
           std::to_string(f.cursor_col) + "\n";
  // Letters go to hues in order of first appearance, row by row: cells 1F, 1F, 70 give the map
  // "aab" and the legend "a=1F b=70".
  std::vector<unsigned> hues;
  std::string map;
  for (const auto& row : f.cells) {
    for (const auto& cell : row) {
      std::size_t i = 0;
      while (i < hues.size() && hues[i] != cell.hue) ++i;
      if (i == hues.size()) hues.push_back(cell.hue);
      map += i < sizeof kLetters - 1 ? kLetters[i] : '?';
    }
    map += "\n";
  }
  out += "hues:";
  for (std::size_t i = 0; i < hues.size(); ++i)
    out += std::string(" ") + kLetters[i] + "=" + hex(hues[i]);
  return out + "\n" + map;
}

::testing::AssertionResult matches(const std::string& path, const Screens& screens) {
  std::string got;
  for (const auto& [state, frame] : screens) got += "== " + state + "\n" + dump(frame);
  const std::string file = std::string(TARVEN_SOURCE_DIR) + "/tests/" + path;
  const char* update = std::getenv("TARVEN_UPDATE_GOLDEN");
  if (update != nullptr && std::string(update) == "1") {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << got;
    return ::testing::AssertionSuccess();
  }
  const std::string want = slurp(file);
  if (got == want) return ::testing::AssertionSuccess();
  std::istringstream g(got), w(want);
  std::string gl, wl;
  for (int n = 1;; ++n) {
    // The flags tell a text that has ended from one with an empty line here.
    bool more_g = static_cast<bool>(std::getline(g, gl));
    bool more_w = static_cast<bool>(std::getline(w, wl));
    if (!more_g && !more_w) break;
    if (!more_g || !more_w || gl != wl)
      return ::testing::AssertionFailure()
             << path << " line " << n << "\n  shown:  " << (more_g ? gl : "(end)")
             << "\n  golden: " << (more_w ? wl : "(end)") << "\nthe whole screen shown:\n"
             << got;
  }
  // Reached when every line agrees but the bytes do not, as when only the final newline is
  // missing.
  return ::testing::AssertionFailure() << path << ": differs";
}

}  // namespace golden
