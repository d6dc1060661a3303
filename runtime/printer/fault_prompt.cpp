/*
 * Shows a fault in a window with a four-item menu and repeats the input turn until a letter,
 * Ctrl-Esc or a menu choice yields an Answer. The screen declaration is bound to file-wide
 * variables, so ask() fills them before it opens the window, and each call overwrites the last
 * one's texts.
 */
#include "runtime/printer/fault_prompt.h"

#include "runtime/screen/screen.h"

namespace printer {
namespace {

Str<52> g_fault;
Str<52> g_detail;
// The bar starts on Retry, so that a reflex Enter never ends the program.
Str<6> g_answer;

const screen::ScreenDecl kFaultScreen{
    .row = 9,
    .col = 13,
    .rows = 8,
    .cols = 56,
    .hue = 0x4F,
    .gaps = {{1, 21, 37}},
    .paints = {{1, 22, 1, 15, 0x4E},
               {6, 8, 1, 5, 0x70},
               {6, 20, 1, 5, 0x70},
               {6, 32, 1, 6, 0x70},
               {6, 45, 1, 4, 0x70}},
    .texts = {{1, 23, "Printer Fault"}},
    .displays =
        {
            {3, 3, 52, screen::var(g_fault), 0x4F},
            {4, 3, 52, screen::var(g_detail), 0x4F},
        },
    .fields =
        {
            {.kind = screen::Kind::kMenu,
             .row = 6,
             .col = 8,
             .var = screen::var(g_answer),
             .hue = 0x70,
             .choices =
                 {
                     {6, 8, "Abort"},
                     {6, 20, "Retry"},
                     {6, 32, "Ignore"},
                     {6, 45, "Fail"},
                 }},
        },
};

struct Letter {
  int key;
  Answer answer;
};
// Both cases are listed because ask() compares key codes exactly.
constexpr Letter kLetters[] = {
    {'A', Answer::kAbort},  {'a', Answer::kAbort},  {'R', Answer::kRetry}, {'r', Answer::kRetry},
    {'I', Answer::kIgnore}, {'i', Answer::kIgnore}, {'F', Answer::kFail},  {'f', Answer::kFail},
};
// Follows the order of the screen's choices: choice 3, "Ignore", takes kByChoice[2]. Reordering
// one list alone would return the wrong answer.
constexpr Answer kByChoice[] = {Answer::kAbort, Answer::kRetry, Answer::kIgnore, Answer::kFail};

}  // namespace

Answer ask(std::string_view fault, std::string_view detail) {
  g_fault = fault;
  g_detail = detail;
  // Set on every call, as the variable outlives the window.
  g_answer = "Retry";
  screen::Window window(kFaultScreen);
  screen::setcursor();
  for (;;) {
    screen::alert();
    screen::alert(keys::kCtrlEsc);
    for (const auto& l : kLetters) screen::alert(l.key);
    screen::accept();
    int key = screen::keycode();
    // Ctrl-Esc counts as Fail, whatever item the bar is on.
    if (key == keys::kCtrlEsc) return Answer::kFail;
    for (const auto& l : kLetters)
      if (key == l.key) return l.answer;
    int c = screen::choice();
    // Any other outcome starts a new turn; the range test also keeps the index inside kByChoice.
    if (screen::field() == 1 && c >= 1 && c <= 4) return kByChoice[c - 1];
  }
}

}  // namespace printer
