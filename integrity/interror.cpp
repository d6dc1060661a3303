// SHOWINTERROR, the integrity warning window.
#include <string>
#include <string_view>

#include "data/globals.h"
#include "data/procedures.h"
#include "runtime/screen/turns.h"
#include "runtime/term/keys.h"

namespace {

constexpr std::size_t kField = 50;     // the message field, from column 3
constexpr std::size_t kInterior = 52;  // columns 2 to 53

Str<kInterior> line4;
Str<kInterior> line5;

using screen::DisplayDecl;
using screen::Kind;
using screen::PaintDecl;
using screen::TextDecl;

const screen::ScreenDecl kWarning{
    .row = 6,
    .col = 14,
    .rows = 9,
    .cols = 54,
    .hue = 0x17,
    .help = "INTERROR",
    .gaps = {screen::GapDecl{1, 14, 43}},
    .paints = {PaintDecl{1, 15, 1, 28, 0x4e}, PaintDecl{7, 32, 1, 11, 0x4e}},
    .texts = {TextDecl{1, 16, "Delete : Integrity Warning"}, TextDecl{7, 29, "or"},
              TextDecl{7, 32, "F1 for Help"}},
    .displays = {DisplayDecl{4, 2, static_cast<int>(kInterior), screen::var(line4)},
                 DisplayDecl{5, 2, static_cast<int>(kInterior), screen::var(line5)}},
    .fields = {{.kind = Kind::kPass, .row = 4, .col = 53},
               {.kind = Kind::kPause,
                .row = 7,
                .col = 6,
                .width = 21,
                .hue = 0x4e,
                .prompt = "Press Enter to resume"},
               {.kind = Kind::kPass, .row = 7, .col = 27}}};

std::string_view trim(std::string_view s) {
  std::size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// Lays the text out over the two message rows: a text that fits the
// 50-character message field stands there (row 4, column 3); a longer one is
// wrapped at a word boundary over rows 4 and 5 within the window's interior,
// columns 2 to 53.
void lay_out(std::string_view text) {
  text = trim(text);
  line5.clear();
  if (text.size() <= kField) {
    line4 = " " + std::string(text);
    return;
  }
  std::size_t cut = text.rfind(' ', kInterior);
  if (cut == std::string_view::npos || cut == 0) cut = kInterior;  // one long word
  line4 = text.substr(0, cut);
  line5 = trim(text.substr(cut));
}

// Before each turn: the text over the two message rows.
void show_text() {
  // INTEGRITYMESSAGE holds only 50 characters and three of the checks' texts
  // are longer, so the whole text (INTEGRITYTEXT) is shown when it is set,
  // unless INTEGRITYMESSAGE was set without it.
  bool whole = !INTEGRITYTEXT.empty() && INTEGRITYMESSAGE == Str<50>(INTEGRITYTEXT);
  lay_out(whole ? std::string_view(INTEGRITYTEXT) : INTEGRITYMESSAGE.view());
  screen::display_var(line4.c);
  screen::display_var(line5.c);
  // The terminal's cursor at the start of the message, for a screen reader.
  std::size_t lead = line4.view().find_first_not_of(' ');
  screen::setfocus(
      kWarning.row + 3,
      kWarning.col + 1 + (lead == std::string_view::npos ? 0 : static_cast<int>(lead)));
}

screen::Next on_field(int done, int key) {
  if (done == 1 && key == keys::kEsc) return screen::Next::kLeave;
  if (done == 2 && key != keys::kEnter && key != keys::kNone) {
    screen::beep();
    screen::select(2);
  }
  if (done == 3) {
    ACTIONCODE = kNoAction;
    return screen::Next::kLeave;
  }
  return screen::Next::kStay;
}

}  // namespace

void SHOWINTERROR() {
  screen::run_turns({.window = &kWarning,
                     .open =
                         [] {
                           screen::display();
                           return true;
                         },
                     .before = show_text,
                     .dispatch = on_field});
}
