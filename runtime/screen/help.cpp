// The help viewer.
//
// The help file is plain text, one section per topic. A section starts with
// a line "@TOPIC Title" (the topic name as fields and windows give it, then
// the title shown over the text); the lines that follow, up to the next "@"
// line, are its text. Lines starting with ";" are comments. Text lines wider
// than the window are word-wrapped.
#include "runtime/screen/help.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "runtime/screen/state.h"

namespace screen {
namespace detail {
namespace {
std::string g_help_path;

constexpr int kHelpRow = 2, kHelpCol = 3, kHelpRows = 22, kHelpCols = 76;
constexpr int kTextRows = 18, kTextCols = 72;

std::string upper_word(std::string_view s) {
  std::string out;
  for (char ch : s) out += (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
  return out;
}

void wrap_into(std::vector<std::string>& out, std::string line, std::size_t width) {
  while (!line.empty() && line.back() == ' ') line.pop_back();
  while (line.size() > width) {
    std::size_t b = line.rfind(' ', width);
    std::size_t indent = line.find_first_not_of(' ');
    if (b == std::string::npos || b <= indent) b = width;
    out.push_back(line.substr(0, b));
    std::size_t next = line.find_first_not_of(' ', b);
    line = next == std::string::npos ? "" : std::string(indent, ' ') + line.substr(next);
  }
  out.push_back(line);
}

// A message of the help layer in a small window, until a key.
void message(const char* text) {
  static const ScreenDecl kMessage{
      .row = 10,
      .col = 19,
      .rows = 5,
      .cols = 44,
      .hue = 0x4f,
      .texts = {{4, 10, "Press any key to continue"}},
  };
  Window w(kMessage);
  setcursor();
  std::string line = center(text, kMessage.cols - 2);
  show(kMessage.row + 1, kMessage.col + 1, line);
  setfocus(kMessage.row + 1, kMessage.col + 1 + static_cast<int>(line.find_first_not_of(' ')));
  raw_key();
}
}  // namespace

HelpTopic find_help(const std::string& path, std::string_view topic) {
  HelpTopic found;
  if (path.empty()) {
    found.status = HelpTopic::kNoFile;
    return found;
  }
  // Only a plain file is opened: a FIFO or a device in its place would
  // block the open, and with it the program, for good.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    found.status = HelpTopic::kMissing;
    return found;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    found.status = HelpTopic::kMissing;
    return found;
  }
  const std::string want = upper_word(topic);
  bool inside = false;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == ';') continue;
    if (!line.empty() && line[0] == '@') {
      if (inside) break;
      std::size_t end = line.find(' ');
      std::string name = line.substr(1, end == std::string::npos ? std::string::npos : end - 1);
      if (upper_word(name) == want) {
        inside = true;
        found.status = HelpTopic::kFound;
        if (end != std::string::npos) {
          std::size_t b = line.find_first_not_of(' ', end);
          if (b != std::string::npos) found.title = line.substr(b);
        }
      }
      continue;
    }
    if (inside) wrap_into(found.lines, line, kTextCols);
  }
  // A file that opens but cannot be read (a directory in its place, a disk
  // error) is as good as missing: "no such topic" would mislead.
  if (in.bad()) return HelpTopic{.status = HelpTopic::kMissing};
  while (!found.lines.empty() && found.lines.back().empty()) found.lines.pop_back();
  return found;
}

void show_help(const char* topic) {
  HelpTopic t = find_help(g_help_path, topic);
  switch (t.status) {
    case HelpTopic::kNoFile:
      return message("No help is available");
    case HelpTopic::kMissing:
      return message("Help file cannot be found");
    case HelpTopic::kNotFound:
      return message("No help for this topic can be found");
    case HelpTopic::kFound:
      break;
  }
  static const ScreenDecl kHelp{
      .row = kHelpRow,
      .col = kHelpCol,
      .rows = kHelpRows,
      .cols = kHelpCols,
      .hue = 0x17,
      .separators = {{20}},
      .gaps = {{1, 20, 57}},
      .paints = {{1, 21, 1, 36, 0x4e}, {21, 2, 1, 74, 0x1e}},
      .texts = {{21, 6, "Esc=Close  Up/Down=Scroll  PgUp/PgDn=Page  Home/End=Top/Bottom"}},
  };
  Window w(kHelp);
  setcursor();
  setfocus(kHelpRow + 1, kHelpCol + 2);  // a screen reader reads the text from its top line
  std::string title = t.title.empty() ? std::string(topic) : t.title;
  show(kHelpRow, kHelpCol + 20, center(title, 36));
  const int count = static_cast<int>(t.lines.size());
  const int last_top = std::max(count - kTextRows, 0);
  int top_line = 0;
  for (;;) {
    for (int k = 0; k < kTextRows; ++k) {
      std::string s = top_line + k < count ? t.lines[static_cast<std::size_t>(top_line + k)] : "";
      s.resize(kTextCols, ' ');
      show(kHelpRow + 1 + k, kHelpCol + 2, s);
    }
    std::string where = count > kTextRows
                            ? " " + std::to_string(top_line + 1) + "-" +
                                  std::to_string(std::min(top_line + kTextRows, count)) + " of " +
                                  std::to_string(count) + " "
                            : "";
    for (int c = 2; c < kHelpCols; ++c) put(kHelpRow + 19, kHelpCol + c - 1, 0xC4, -1);
    show(kHelpRow + 19, kHelpCol + kHelpCols - 3 - static_cast<int>(where.size()), where);
    switch (raw_key()) {
      case keys::kEsc:
      case keys::kEnter:
      case keys::kCtrlEsc:
        return;
      case keys::kUp:
        top_line = std::max(top_line - 1, 0);
        break;
      case keys::kDown:
        top_line = std::min(top_line + 1, last_top);
        break;
      case keys::kPgUp:
        top_line = std::max(top_line - kTextRows, 0);
        break;
      case keys::kPgDn:
        top_line = std::min(top_line + kTextRows, last_top);
        break;
      case keys::kHome:
      case keys::kCtrlPgUp:
        top_line = 0;
        break;
      case keys::kEnd:
      case keys::kCtrlPgDn:
        top_line = last_top;
        break;
      default:
        sound_beep();
    }
  }
}

void forget_help() { g_help_path.clear(); }
}  // namespace detail

void help(const std::string& path) { detail::g_help_path = path; }

}  // namespace screen
