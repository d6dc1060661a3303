// The editing of a line of characters, shared by the entry field and the
// lines of the text box: typing in insert or overwrite mode, Backspace and
// Del at the cursor, the cursor keys, and Esc's return to how the edit
// began. Internal to the screen layer (and its tests).
#pragma once

#include <string>

namespace screen::detail {

// A key that types a character (any of the code page's 32..255).
inline bool printable(int key) { return key >= 32 && key <= 255; }

// Character edits on a line at a column from 0. What is taken out leaves a
// blank at the end, so the line keeps its length; what is put in makes it
// longer, for the caller to cut or wrap.
//
// Puts ch at `at`, inserted or (overwrite) over the character there; past
// the end it is added either way.
void put_char(std::string& line, int at, char ch, bool insert);
// Backspace: the character before `at` goes and `at` moves back onto its
// place (from past the end, from the end). False at the start: nothing goes.
bool erase_before(std::string& line, int& at);
// Del: the character at `at` goes. False past the end: nothing goes.
bool erase_at(std::string& line, int at);

// The typing mode, and the text an edit began with for Esc to put back.
class Edit {
 public:
  Edit(std::string start, bool insert)
      : start_(std::move(start)), insert_at_start_(insert), insert_(insert) {}
  bool insert() const { return insert_; }
  void toggle() { insert_ = !insert_; }  // Ins
  // Esc: when `text` differs from the start it becomes the start again and
  // the mode is the one the edit began in; false, with nothing changed,
  // when there is nothing to put back (Esc then leaves the field).
  bool revert(std::string& text);

 private:
  std::string start_;
  bool insert_at_start_;
  bool insert_;
};

// A line of `width` characters edited in place, as an entry field edits
// its text: the cursor stays on the line, and a character inserted into a
// full line pushes the last one off.
class LineEdit {
 public:
  LineEdit(std::string text, int width, bool insert)
      : edit_(text, insert), text_(std::move(text)), width_(width) {}
  const std::string& text() const { return text_; }
  void set_text(std::string text) { text_ = std::move(text); }
  int pos() const { return pos_; }
  bool insert() const { return edit_.insert(); }

  // Types ch at the cursor, which moves on (not past the last place).
  void type(char ch);
  // Left, Right, Home, End (past the last character), Backspace, Del and
  // Ins; false, nothing changed, for any other key.
  bool key(int k);
  // Esc: the text, the cursor and the mode as the edit began; false, with
  // nothing changed, when the text is as it began.
  bool revert();

 private:
  Edit edit_;
  std::string text_;
  int width_;
  int pos_ = 0;
};

}  // namespace screen::detail
