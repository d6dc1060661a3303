/*
 * Edits one line of text in place, keeping its length. LineEdit turns keys into a cursor move, a
 * mode switch or a call to the free functions below, while Edit keeps the starting text and mode
 * for revert.
 */
#include "runtime/screen/line_edit.h"

#include <algorithm>

#include "runtime/term/keys.h"

namespace screen::detail {

void put_char(std::string& line, int at, char ch, bool insert) {
  const auto i = static_cast<std::size_t>(at);
  // `at` must not exceed the line's size, as the iterator may go no further than the end.
  if (insert || i >= line.size())
    line.insert(line.begin() + at, ch);
  else
    line[i] = ch;
}

bool erase_before(std::string& line, int& at) {
  if (at <= 0) return false;
  // A position past the end is pulled in first: with "abc" and at 9, the c goes and at becomes 2.
  at = std::min(at, static_cast<int>(line.size())) - 1;
  line.erase(static_cast<std::size_t>(at), 1);
  line.push_back(' ');
  return true;
}

bool erase_at(std::string& line, int at) {
  if (at < 0 || at >= static_cast<int>(line.size())) return false;
  line.erase(static_cast<std::size_t>(at), 1);
  line.push_back(' ');
  return true;
}

bool Edit::revert(std::string& text) {
  // Only the text is compared, so a mode switched by Ins alone stays switched.
  if (text == start_) return false;
  text = start_;
  insert_ = insert_at_start_;
  return true;
}

void LineEdit::type(char ch) {
  put_char(text_, pos_, ch, edit_.insert());
  // Cuts off the character an insert pushed past the width.
  text_.resize(static_cast<std::size_t>(width_));
  pos_ = std::min(pos_ + 1, width_ - 1);
}

bool LineEdit::key(int k) {
  switch (k) {
    case keys::kLeft:
      pos_ = std::max(pos_ - 1, 0);
      return true;
    case keys::kRight:
      pos_ = std::min(pos_ + 1, width_ - 1);
      return true;
    case keys::kHome:
      pos_ = 0;
      return true;
    case keys::kEnd: {
      std::size_t last = text_.find_last_not_of(' ');
      pos_ = last == std::string::npos ? 0 : std::min(static_cast<int>(last) + 1, width_ - 1);
      return true;
    }
    case keys::kBackspace:
      erase_before(text_, pos_);
      return true;
    case keys::kDel:
      erase_at(text_, pos_);
      return true;
    case keys::kIns:
      edit_.toggle();
      return true;
    default:
      return false;
  }
}

bool LineEdit::revert() {
  if (!edit_.revert(text_)) return false;
  pos_ = 0;
  return true;
}

}  // namespace screen::detail
