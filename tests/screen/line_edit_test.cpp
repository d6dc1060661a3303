// The line-editing model under the entry field and the text box.
#include "runtime/screen/line_edit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/term/keys.h"

namespace {

using namespace keys;
using screen::detail::Edit;
using screen::detail::LineEdit;

// Printable keys are typed, Esc reverts, the rest go to key().
void press(LineEdit& line, int k) {
  // The printable test must come first, as the codes it refuses, such as Backspace and Enter, fall
  // through to the other branches. What revert() and key() return is dropped here;
  // SaysWhichKeysItTakesAndWhetherEscPutAnythingBack checks it.
  if (screen::detail::printable(k))
    line.type(static_cast<char>(k));
  else if (k == kEsc)
    line.revert();
  else
    line.key(k);
}

// One line's life: it opens with the given text, width and mode, takes all the keys in order, and
// is compared once after the last of them. No start position is given, and the rows rely on the
// cursor opening at 0.
struct LineCase {
  const char* name;
  const char* start;  // blank padded to the width
  int width;
  bool insert;
  std::vector<int> keys;
  const char* text;  // blank padded to the width
  // Counted from 0 and at most width - 1: End on "ab" in five places gives 2, on "abcde" it gives
  // 4.
  int pos;
  bool insert_after;
};

// Covers the fixed-width line, whose text keeps its length whatever is typed. In three places, 1,
// 2 and 3 fill the line and the cursor stays at 2, so 4 replaces the 3 and leaves "124". Esc
// compares text rather than remembering that a key was pressed: End, 'd', Backspace gives "abc"
// again, so Esc leaves the cursor at 3 instead of returning it to 0.
TEST(LineEdit, Keys) {
  const std::vector<LineCase> cases = {
      {"overwrite types over and moves on", "abc", 5, false, {'X', 'Y'}, "XYc", 2, false},
      {"insert pushes the rest right", "abc", 5, true, {'X'}, "Xabc", 1, true},
      {"insert into a full line drops the last", "abcde", 5, true, {'X'}, "Xabcd", 1, true},
      {"the cursor stops on the last place", "", 3, false, {'1', '2', '3', '4'}, "124", 2, false},
      {"a one-place line keeps its one place", "a", 1, true, {'x', 'y'}, "y", 0, true},
      {"Left at the start stays", "abc", 5, false, {kLeft}, "abc", 0, false},
      {"Right stops on the last place", "abc", 3, false, {kRight, kRight, kRight}, "abc", 2, false},
      {"End goes one past the text", "ab", 5, false, {kEnd}, "ab", 2, false},
      {"End on a full line is its last place", "abcde", 5, false, {kEnd}, "abcde", 4, false},
      {"End on a blank line is the start", "", 5, false, {kRight, kEnd}, "", 0, false},
      {"Home goes to the start", "abc", 5, false, {kEnd, kHome}, "abc", 0, false},
      {"Backspace at the start takes nothing", "abc", 5, false, {kBackspace}, "abc", 0, false},
      {"Backspace closes up and steps back",
       "abcde",
       5,
       false,
       {kRight, kRight, kBackspace},
       "acde",
       1,
       false},
      {"Del takes the character under the cursor", "abc", 5, false, {kRight, kDel}, "ac", 1, false},
      {"Del on the last place blanks it", "abcde", 5, false, {kEnd, kDel}, "abcd", 4, false},
      {"Del past the text changes nothing", "ab", 5, false, {kEnd, kDel}, "ab", 2, false},
      {"Ins switches the mode both ways",
       "abc",
       5,
       false,
       {kIns, 'X', kIns, 'Y'},
       "XYbc",
       2,
       false},
      {"Esc puts back text, cursor and mode",
       "abc",
       5,
       false,
       {kIns, 'X', kRight, kEsc},
       "abc",
       0,
       false},
      {"Esc with the text unchanged keeps cursor and mode",
       "abc",
       5,
       false,
       {kIns, kRight, kEsc},
       "abc",
       1,
       true},
      {"Esc after an edit undone by hand keeps the place",
       "abc",
       5,
       false,
       {kEnd, 'd', kBackspace, kEsc},
       "abc",
       3,
       false},
      {"other keys change nothing",
       "abc",
       5,
       false,
       {kRight, kPgDn, kF1, kCtrlPgUp},
       "abc",
       1,
       false},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string start = c.start;
    // The table leaves out trailing blanks, but the model's text is always the full width, so both
    // the start and the expected text are padded before use.
    start.resize(static_cast<std::size_t>(c.width), ' ');
    LineEdit line(start, c.width, c.insert);
    for (int k : c.keys) press(line, k);
    std::string want = c.text;
    want.resize(static_cast<std::size_t>(c.width), ' ');
    EXPECT_EQ(line.text(), want);
    EXPECT_EQ(line.pos(), c.pos);
    EXPECT_EQ(line.insert(), c.insert_after);
  }
}

// The keys run on one line without a reset, so their order matters: End puts the cursor at 2 and
// Backspace then takes the "b", which gives the later revert() something to restore. A key counts
// as taken even when it has no effect, as Left does at the start.
TEST(LineEdit, SaysWhichKeysItTakesAndWhetherEscPutAnythingBack) {
  LineEdit line("ab  ", 4, false);
  for (int k : {kLeft, kRight, kHome, kEnd, kBackspace, kDel, kIns}) EXPECT_TRUE(line.key(k)) << k;
  // Esc is refused here because undoing goes through revert(), which the caller has to call
  // itself.
  for (int k : {kEnter, kTab, kUp, kDown, kEsc, kPgUp, kF1, kCtrlEsc})
    EXPECT_FALSE(line.key(k)) << k;
  EXPECT_TRUE(line.revert());  // Backspace took the "b"
  EXPECT_EQ(line.text(), "ab  ");
  // The first revert() made the text equal to its start again, so a second one has nothing to put
  // back.
  EXPECT_FALSE(line.revert());

  LineEdit moved("ab  ", 4, false);
  for (int k : {kEnd, kIns, kLeft}) moved.key(k);
  EXPECT_FALSE(moved.revert());  // the cursor keys and Ins leave the text alone
}

// The accepted range runs from 32 to 255, with 127 included; the control codes below it and 256
// just above it are refused.
TEST(LineEdit, PrintableIsTheCodePagesCharacters) {
  // The int{} forms give the braced list a single element type, without which the loop would not
  // compile.
  for (int k : {32, int{'a'}, int{'~'}, 127, 128, 255})
    EXPECT_TRUE(screen::detail::printable(k)) << k;
  for (int k : {0, 8, 9, 13, 27, 31, 256, kUp, kEnter, kBackspace, kDel, kF1, kNone})
    EXPECT_FALSE(screen::detail::printable(k)) << k;
}

// The character edits at the edges, as the text box's lines use them: its
// cursor may stand one past a full line.
struct CharCase {
  const char* name;
  const char* line;
  char op;  // 'i' insert, 'o' overwrite, 'b' Backspace, 'd' Del
  // May lie outside the text: the rows use -1 and one past the end of "abc".
  int at;
  const char* after;
  int at_after;
  // What the erase functions return. Insert and overwrite rows hold true, matching the preset
  // value in the loop.
  bool changed;
};

// Erasing closes the gap and adds a blank at the end, so the length stays the same: Backspace at 1
// turns "abc" into "bc ". Inserting grows the string, unlike a LineEdit, which drops its last
// character. Backspace from 4 on a three-character line acts as it does from 3 and ends at 2.
TEST(LineEdit, CharacterEditsAtTheEdges) {
  const std::vector<CharCase> cases = {
      {"insert at the start", "abc", 'i', 0, "Xabc", 0, true},
      {"insert at the end grows the line", "abc", 'i', 3, "abcX", 3, true},
      {"overwrite in the line", "abc", 'o', 1, "aXc", 1, true},
      {"overwrite past the end adds", "abc", 'o', 3, "abcX", 3, true},
      {"Backspace at the start", "abc", 'b', 0, "abc", 0, false},
      {"Backspace at the end", "abc", 'b', 3, "ab ", 2, true},
      {"Backspace from past the end takes the last", "abc", 'b', 4, "ab ", 2, true},
      {"Backspace in the line", "abc", 'b', 1, "bc ", 0, true},
      {"Del at the start", "abc", 'd', 0, "bc ", 0, true},
      {"Del on the last", "abc", 'd', 2, "ab ", 2, true},
      {"Del past the end", "abc", 'd', 3, "abc", 3, false},
      {"Del before the start", "abc", 'd', -1, "abc", -1, false},
  };
  for (const CharCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string line = c.line;
    int at = c.at;
    // Stays true for 'i' and 'o', where no result is read from put_char.
    bool changed = true;
    switch (c.op) {
      case 'i':
      case 'o':
        screen::detail::put_char(line, at, 'X', c.op == 'i');
        break;
      case 'b':
        changed = screen::detail::erase_before(line, at);
        break;
      default:
        changed = screen::detail::erase_at(line, at);
    }
    EXPECT_EQ(line, c.after);
    EXPECT_EQ(at, c.at_after);
    EXPECT_EQ(changed, c.changed);
  }
}

// Edit keeps the starting text and mode, while the caller owns the current text and passes it in.
// The mode is restored only along with a changed text, so the toggle survives the first revert()
// and is undone by the second.
TEST(LineEdit, EditRevertsToItsStartAndMode) {
  Edit edit("one", true);
  std::string text = "one";
  edit.toggle();
  EXPECT_FALSE(edit.revert(text));  // nothing to put back: Esc leaves
  EXPECT_FALSE(edit.insert());
  text = "two";
  EXPECT_TRUE(edit.revert(text));
  EXPECT_EQ(text, "one");
  EXPECT_TRUE(edit.insert());
}

}  // namespace
