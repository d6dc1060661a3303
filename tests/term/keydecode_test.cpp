// Byte sequences to key codes, for every key the program uses in each input
// mode a terminal may be in, and the rules for what is not a key.
#include "runtime/term/keydecode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/term/keys.h"

namespace {

using namespace keys;
constexpr int kBeep = -1;    // a beep, no key
constexpr int kIgnore = -2;  // consumed, nothing for the program

std::string hex(const std::string& s) {
  std::string out;
  char buf[8];
  for (unsigned char c : s) {
    std::snprintf(buf, sizeof buf, c >= 0x21 && c < 0x7f ? "%c" : "\\x%02x", c);
    out += buf;
  }
  return out;
}

// Decodes a whole burst of input as the back end does once nothing more
// comes: every byte consumed, the outcomes in order.
std::vector<int> decode_all(const term::KeyDecoder& d, std::string bytes) {
  std::vector<int> out;
  while (!bytes.empty()) {
    term::Decoded r = d.decode(bytes, true);
    EXPECT_NE(r.kind, term::Decoded::kNeedMore);
    if (r.used == 0) break;
    out.push_back(r.kind == term::Decoded::kKey    ? r.key
                  : r.kind == term::Decoded::kBeep ? kBeep
                                                   : kIgnore);
    bytes.erase(0, r.used);
  }
  return out;
}

struct Case {
  const char* mode;
  std::string bytes;
  std::vector<int> keys;
};

const Case kCases[] = {
    // Plain bytes and the fallbacks for keys a plain terminal cannot send.
    {"legacy", "\x1b", {kEsc}},
    {"legacy", "\r", {kEnter}},
    {"legacy", "\n", {kCtrlEnter}},
    {"legacy", "\t", {kTab}},
    {"legacy", "\x08", {kBackspace}},
    {"legacy", "\x7f", {kBackspace}},
    {"legacy", "\x18", {kCtrlEsc}},
    {"legacy", "\x0e", {kIns}},
    {"legacy", "\x11", {kCtrlQ}},
    {"legacy", "\x03", {kCtrlC}},
    {"legacy", "aZ9 ~", {'a', 'Z', '9', ' ', '~'}},
    // Cursor and editing keys, normal and application cursor mode.
    {"legacy", "\x1b[A\x1b[B\x1b[C\x1b[D", {kUp, kDown, kRight, kLeft}},
    {"legacy", "\x1bOA\x1bOB\x1bOC\x1bOD", {kUp, kDown, kRight, kLeft}},
    {"legacy", "\x1b[H\x1b[1~\x1b[7~\x1bOH", {kHome, kHome, kHome, kHome}},
    {"legacy", "\x1b[F\x1b[4~\x1b[8~\x1bOF", {kEnd, kEnd, kEnd, kEnd}},
    {"legacy", "\x1b[5~\x1b[6~\x1b[2~\x1b[3~", {kPgUp, kPgDn, kIns, kDel}},
    {"legacy", "\x1b[5;5~\x1b[6;5~", {kCtrlPgUp, kCtrlPgDn}},
    {"legacy", "\x1b[1;5H\x1b[1;5F", {kCtrlPgUp, kCtrlPgDn}},
    {"legacy", "\x1b[5^\x1b[6^\x1b[7^\x1b[8^", {kCtrlPgUp, kCtrlPgDn, kCtrlPgUp, kCtrlPgDn}},
    {"legacy", "\x1b[Z", {kShiftTab}},
    {"legacy", "\x1bOP\x1b[11~\x1b[[A", {kF1, kF1, kF1}},
    {"legacy", "\x1b[1;2P\x1bO2P\x1b[11;2~", {kShiftF1, kShiftF1, kShiftF1}},
    {"legacy", "\x1b[1;2A\x1b[6;2~", {kUp, kPgDn}},  // Shift alone: the plain key
    {"legacy", "\x1b[1;5A\x1b[1;3B\x1b[3;5~", {kUnknown, kUnknown, kUnknown}},
    {"keypad", "\x1bOM\x1bOp\x1bOy\x1bOn\x1bOk", {kEnter, '0', '9', '.', '+'}},
    // xterm modifyOtherKeys level 1 (only the ambiguous keys) and level 2.
    {"mok1", "\x1b[27;5;13~", {kCtrlEnter}},
    {"mok1", "\x1b[27;2;13~\x1b[27;5;9~", {kEnter, kUnknown}},
    {"mok2", "\x1b[27;5;27~\x1b[27;1;27~", {kCtrlEsc, kEsc}},
    {"mok2", "\x1b[27;5;106~\x1b[27;5;120~", {kCtrlEnter, kCtrlEsc}},
    {"mok2", "\x1b[27;5;110~\x1b[27;5;113~", {kIns, kCtrlQ}},
    {"mok2", "\x1b[27;6;74~\x1b[27;5;104~", {kCtrlEnter, kBackspace}},
    {"mok2", "\x1b[27;2;9~\x1b[27;5;127~", {kShiftTab, kBackspace}},
    {"mok2", "\x1b[27;2;65~\x1b[27;2;233~", {'A', 0x82}},
    {"mok2", "\x1b[27;3;97~\x1b[27;5;49~", {kUnknown, kUnknown}},
    // CSI-u (kitty's protocol, tmux's extended keys).
    {"csi-u", "\x1b[27u\x1b[27;5u\x1b[13u\x1b[13;5u", {kEsc, kCtrlEsc, kEnter, kCtrlEnter}},
    {"csi-u", "\x1b[106;5u\x1b[120;5u\x1b[110;5u\x1b[113;5u", {kCtrlEnter, kCtrlEsc, kIns, kCtrlQ}},
    {"csi-u", "\x1b[99;5u", {kCtrlC}},
    {"csi-u", "\x1b[9u\x1b[9;2u\x1b[127u", {kTab, kShiftTab, kBackspace}},
    {"csi-u", "\x1b[97;2u\x1b[233u", {'A', 0x82}},
    {"csi-u", "\x1b[106;5:1u\x1b[106;5:3u", {kCtrlEnter, kIgnore}},  // press, release
    {"csi-u", "\x1b[106;69u\x1b[97;65u", {kCtrlEnter, 'a'}},         // with the Caps Lock bit
    {"csi-u", "\x1b[57414u\x1b[57399u\x1b[57441;2u", {kEnter, '0', kIgnore}},
    {"kitty", "\x1b[P\x1b[1;2P\x1b[A\x1b[H\x1b[F", {kF1, kShiftF1, kUp, kHome, kEnd}},
    {"kitty", "\x1b[5;5~\x1b[6;5~\x1b[2~\x1b[3~", {kCtrlPgUp, kCtrlPgDn, kIns, kDel}},
    // UTF-8 to code page 437; no form, malformed, or a control-range glyph:
    // a beep. Nothing is ever a raw byte 0-31 key.
    {"utf8", "\xc3\xa9\xc3\x87\xe2\x95\x94\xc2\xa0", {0x82, 0x80, 0xc9, 0xff}},
    {"utf8", "\xe2\x82\xac", {kBeep}},  // euro sign
    {"utf8", "\xe2\x98\xba", {kBeep}},  // smiling face: byte 0x01
    {"utf8",
     "\xff"
     "a\xc3"
     "b",
     {kBeep, 'a', kBeep, 'b'}},
    {"utf8", "\xe0\x80\xaf\xed\xa0\x80", {kBeep, kBeep}},  // overlong, surrogate
    {"utf8", "\xce\xb2", {0xe1}},                          // Greek beta: the sharp s byte
    // Unknown sequences are swallowed whole, never Esc plus typed text.
    {"unknown", "\x1b[99~x", {kUnknown, 'x'}},
    {"unknown", "\x1b[?1;2c\x1b[<0;3;4M", {kUnknown, kUnknown}},
    {"unknown", "\x1b[1;5Qz", {kUnknown, 'z'}},
    {"unknown", "\x1bOzq", {kUnknown, 'q'}},
    {"unknown", "\x1b[12", {kUnknown}},                      // cut short
    {"unknown", "\x1bx\x1b\xc3\xa9", {kUnknown, kUnknown}},  // Alt-x, Alt-e-acute
    {"unknown", "\x1b\x1b[A", {kEsc, kUp}},
    {"unknown", "\x1b[1\rA", {kUnknown, kEnter, 'A'}},
};

TEST(KeyDecode, EveryKeyInEveryMode) {
  term::KeyDecoder d;
  for (const Case& c : kCases)
    EXPECT_EQ(decode_all(d, c.bytes), c.keys) << c.mode << ": " << hex(c.bytes);
}

TEST(KeyDecode, WaitsForTheRestOfASequence) {
  term::KeyDecoder d;
  for (std::string partial :
       {"\x1b", "\x1b[", "\x1b[5;5", "\x1bO", "\x1b[27;5;1", "\xc3", "\xe2\x95"}) {
    EXPECT_EQ(d.decode(partial, false).kind, term::Decoded::kNeedMore) << hex(partial);
    EXPECT_NE(d.decode(partial, true).kind, term::Decoded::kNeedMore) << hex(partial);
  }
  term::Decoded esc = d.decode("\x1b", true);
  EXPECT_EQ(esc.key, kEsc);
  EXPECT_EQ(esc.used, 1u);
}

TEST(KeyDecode, TerminalDescriptionSequencesComeFirst) {
  term::KeyDecoder d;
  d.add("\x1b[[B", kUnknown);  // an F2 the grammar would misread
  d.add("\x1b[25~", kShiftF1);
  d.add("\x1b[1~", kEnd);  // a terminal's own meaning wins over the common one
  EXPECT_EQ(decode_all(d, "\x1b[[B\x1b[25~\x1b[1~"), (std::vector<int>{kUnknown, kShiftF1, kEnd}));
  EXPECT_EQ(d.decode("\x1b[2", false).kind, term::Decoded::kNeedMore);
}

}  // namespace
