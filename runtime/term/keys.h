// Key codes. Printable characters are their code page 437 byte (32-255).
// The codes of the design are fixed; the others are our own.
#pragma once

namespace keys {
constexpr int kNone = 0;  // also keycode() after a completion pass
constexpr int kEsc = 256;
constexpr int kEnter = 257;
constexpr int kTab = 258;
constexpr int kBackspace = 259;
constexpr int kHome = 261;
constexpr int kUp = 262;
constexpr int kPgUp = 263;
constexpr int kLeft = 265;
constexpr int kRight = 267;
constexpr int kEnd = 268;
constexpr int kDown = 269;
constexpr int kPgDn = 270;
constexpr int kIns = 271;
constexpr int kDel = 272;
constexpr int kShiftTab = 273;
constexpr int kCtrlEsc = 279;
constexpr int kCtrlEnter = 280;
constexpr int kCtrlPgUp = 284;
constexpr int kCtrlPgDn = 288;
constexpr int kF1 = 315;
constexpr int kShiftF1 = 340;
constexpr int kCtrlQ = 401;
// Ends the program only where the screen cannot be shown (a terminal too
// small); elsewhere it means nothing, like kUnknown.
constexpr int kCtrlC = 402;
// A key the terminal sent that means nothing here (fields beep on it).
constexpr int kUnknown = 499;
// The terminal was resized (handled inside the screen layer).
constexpr int kResize = 498;
}  // namespace keys
