#include "runtime/term/keydecode.h"

#include <cstdint>

#include "runtime/cp437.h"
#include "runtime/term/keys.h"

namespace term {
namespace {

constexpr char kEscByte = 0x1b;

// xterm modifier parameter m: bits of m - 1. Lock bits (kitty) are ignored.
constexpr int kShift = 1, kAlt = 2, kCtrl = 4, kLocks = 64 | 128;

Decoded key(int code, std::size_t used) { return {Decoded::kKey, code, used}; }
Decoded unknown(std::size_t used) { return key(keys::kUnknown, used); }

// A single control byte as the keyboard sends it without modifiers.
int control_key(unsigned char b) {
  switch (b) {
    case 0x0d:
      return keys::kEnter;
    case 0x0a:
      return keys::kCtrlEnter;  // Ctrl-J: Ctrl-Enter on plain terminals
    case 0x09:
      return keys::kTab;
    case 0x08:
    case 0x7f:
      return keys::kBackspace;
    case 0x1b:
      return keys::kEsc;
    case 0x18:
      return keys::kCtrlEsc;  // Ctrl-X
    case 0x0e:
      return keys::kIns;  // Ctrl-N
    case 0x11:
      return keys::kCtrlQ;
    case 0x03:
      return keys::kCtrlC;
    default:
      return keys::kUnknown;
  }
}

// A typed character (Unicode) as a key, or a beep when it has no byte a
// field can hold (no code page 437 form, or a glyph of the control range).
Decoded character(char32_t ch, std::size_t used) {
  std::uint8_t b = 0;
  if (ch >= 0x20 && rt::unicode_to_cp437(ch, &b) && b >= 0x20) return key(b, used);
  return {Decoded::kBeep, 0, used};
}

// kitty's codes for the keypad keys (reported when they are told apart).
int kitty_keypad(long code) {
  static constexpr struct {
    long code;
    int key;
  } kMap[] = {
      {57399, '0'},         {57400, '1'},         {57401, '2'},          {57402, '3'},
      {57403, '4'},         {57404, '5'},         {57405, '6'},          {57406, '7'},
      {57407, '8'},         {57408, '9'},         {57409, '.'},          {57410, '/'},
      {57411, '*'},         {57412, '-'},         {57413, '+'},          {57414, keys::kEnter},
      {57415, '='},         {57417, keys::kLeft}, {57418, keys::kRight}, {57419, keys::kUp},
      {57420, keys::kDown}, {57421, keys::kPgUp}, {57422, keys::kPgDn},  {57423, keys::kHome},
      {57424, keys::kEnd},  {57425, keys::kIns},  {57426, keys::kDel}};
  for (const auto& m : kMap)
    if (m.code == code) return m.key;
  return 0;
}

// A key named by its character code plus modifiers (modifyOtherKeys and
// CSI-u): the same key the plain byte would be, Ctrl turning a character
// into its control byte as a legacy keyboard does.
Decoded coded_key(long code, int mods, std::size_t used) {
  if (mods & ~(kShift | kAlt | kCtrl)) return unknown(used);
  if (mods & kAlt) return unknown(used);
  if (code == 13) return key(mods & kCtrl ? keys::kCtrlEnter : keys::kEnter, used);
  if (code == 27) return key(mods & kCtrl ? keys::kCtrlEsc : keys::kEsc, used);
  if (code == 9) {
    if (mods & kCtrl) return unknown(used);
    return key(mods & kShift ? keys::kShiftTab : keys::kTab, used);
  }
  if (code == 8 || code == 127) return key(keys::kBackspace, used);
  if (int k = kitty_keypad(code)) return key(k, used);
  if (code >= 57344 && code <= 63743) return {Decoded::kIgnore, 0, used};  // lone modifiers etc.
  if (mods & kCtrl) {
    if (code >= 'a' && code <= 'z') code -= 32;
    if (code >= 0x40 && code <= 0x5f)
      return key(control_key(static_cast<unsigned char>(code & 0x1f)), used);
    return unknown(used);
  }
  if (code < 0x20) return key(control_key(static_cast<unsigned char>(code)), used);
  if ((mods & kShift) && code >= 'a' && code <= 'z') code -= 32;
  return character(static_cast<char32_t>(code), used);
}

// Parameters of a CSI sequence: numbers separated by ';', each with optional
// ':' sub-parameters; only the first two sub-parameters of each are kept.
struct Params {
  long v[4][2] = {};
  bool given[4][2] = {};
  int count = 0;
  long get(int i, long def) const { return i < count && given[i][0] ? v[i][0] : def; }
  long sub(int i, long def) const { return i < count && given[i][1] ? v[i][1] : def; }
};

bool parse_params(std::string_view s, Params* p) {
  int i = 0, j = 0;
  p->count = s.empty() ? 0 : 1;
  for (char c : s) {
    if (c >= '0' && c <= '9') {
      if (i < 4 && j < 2) {
        if (p->v[i][j] < 100000000) p->v[i][j] = p->v[i][j] * 10 + (c - '0');
        p->given[i][j] = true;
      }
    } else if (c == ';') {
      ++i, j = 0;
      if (i < 4) p->count = i + 1;
    } else if (c == ':') {
      ++j;
    } else {
      return false;  // private markers and intermediates: not a key
    }
  }
  return true;
}

// Modifier bits of an xterm modifier parameter (1 = none).
int modifier_bits(long m) { return m >= 1 ? static_cast<int>(m - 1) & ~kLocks : 0; }

// Navigation keys: Shift alone gives the plain key (as on a PC keyboard);
// Ctrl gives the Ctrl form where the program has one; other mixes are
// unknown.
Decoded navigation(int plain, int ctrl, int mods, std::size_t used) {
  if (mods == 0 || mods == kShift) return key(plain, used);
  if (mods == kCtrl && ctrl) return key(ctrl, used);
  return unknown(used);
}

// F1, and Shift-F1 as its only modified form.
Decoded f1_key(int mods, std::size_t used) {
  if (mods == 0) return key(keys::kF1, used);
  return mods == kShift ? key(keys::kShiftF1, used) : unknown(used);
}

// The cursor keys, Home, End and F1 by the final byte CSI and SS3 share:
// true and *out set, or false for any other final.
bool cursor_final(char final, int mods, std::size_t used, Decoded* out) {
  switch (final) {
    case 'A':
      *out = navigation(keys::kUp, 0, mods, used);
      return true;
    case 'B':
      *out = navigation(keys::kDown, 0, mods, used);
      return true;
    case 'C':
      *out = navigation(keys::kRight, 0, mods, used);
      return true;
    case 'D':
      *out = navigation(keys::kLeft, 0, mods, used);
      return true;
    case 'H':
      *out = navigation(keys::kHome, keys::kCtrlPgUp, mods, used);
      return true;
    case 'F':
      *out = navigation(keys::kEnd, keys::kCtrlPgDn, mods, used);
      return true;
    case 'P':
      *out = f1_key(mods, used);
      return true;
    default:
      return false;
  }
}

Decoded csi_key(std::string_view params, char final, std::size_t used) {
  Params p;
  if (!parse_params(params, &p)) return unknown(used);
  int mods = modifier_bits(p.get(1, 1));
  if (final == 'u') {
    if (p.sub(1, 1) == 3) return {Decoded::kIgnore, 0, used};  // key release
    return coded_key(p.get(0, 0), mods, used);
  }
  if (final == '~') {
    long n = p.get(0, 0);
    if (n == 27) return coded_key(p.get(2, 0), modifier_bits(p.get(1, 1)), used);
    switch (n) {
      case 1:
      case 7:
        return navigation(keys::kHome, keys::kCtrlPgUp, mods, used);
      case 4:
      case 8:
        return navigation(keys::kEnd, keys::kCtrlPgDn, mods, used);
      case 2:
        return navigation(keys::kIns, 0, mods, used);
      case 3:
        return navigation(keys::kDel, 0, mods, used);
      case 5:
        return navigation(keys::kPgUp, keys::kCtrlPgUp, mods, used);
      case 6:
        return navigation(keys::kPgDn, keys::kCtrlPgDn, mods, used);
      case 11:
        return f1_key(mods, used);
      default:
        return unknown(used);
    }
  }
  if (final == '^') {  // rxvt: Ctrl with the ~ keys
    switch (p.get(0, 0)) {
      case 5:
      case 7:
        return key(keys::kCtrlPgUp, used);
      case 6:
      case 8:
        return key(keys::kCtrlPgDn, used);
      default:
        return unknown(used);
    }
  }
  if (p.get(0, 1) != 1) return unknown(used);
  Decoded out{};
  if (cursor_final(final, mods, used, &out)) return out;
  return final == 'Z' ? key(keys::kShiftTab, used) : unknown(used);
}

// SS3 (ESC O) final byte, with an optional modifier digit before it (old
// xterm: ESC O 2 P for Shift-F1).
Decoded ss3_key(int mods, char final, std::size_t used) {
  Decoded out{};
  if (cursor_final(final, mods, used, &out)) return out;
  if (mods != 0) return unknown(used);
  // The numeric keypad in application mode.
  if (final >= 'p' && final <= 'y') return key('0' + (final - 'p'), used);
  switch (final) {
    case 'M':
      return key(keys::kEnter, used);
    case 'j':
      return key('*', used);
    case 'k':
      return key('+', used);
    case 'l':
      return key(',', used);
    case 'm':
      return key('-', used);
    case 'n':
      return key('.', used);
    case 'o':
      return key('/', used);
    case 'X':
      return key('=', used);
    default:
      return unknown(used);
  }
}

// Length of the UTF-8 sequence a lead byte starts (0: not a lead byte).
std::size_t utf8_length(unsigned char b) {
  if (b >= 0xc2 && b <= 0xdf) return 2;
  if (b >= 0xe0 && b <= 0xef) return 3;
  if (b >= 0xf0 && b <= 0xf4) return 4;
  return 0;
}

// A UTF-8 character at the start of s: its key, a beep for a malformed or
// unmappable one, or kNeedMore while it is unfinished.
Decoded utf8_key(std::string_view s, bool at_end, std::size_t offset) {
  auto lead = static_cast<unsigned char>(s[0]);
  std::size_t n = utf8_length(lead);
  if (n == 0) return {Decoded::kBeep, 0, offset + 1};
  char32_t ch = lead & (0x7f >> n);
  for (std::size_t i = 1; i < n; ++i) {
    if (i >= s.size()) {
      if (at_end) return {Decoded::kBeep, 0, offset + i};
      return {Decoded::kNeedMore, 0, 0};
    }
    auto c = static_cast<unsigned char>(s[i]);
    if ((c & 0xc0) != 0x80) return {Decoded::kBeep, 0, offset + i};
    ch = (ch << 6) | (c & 0x3f);
  }
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (ch < kMin[n] || (ch >= 0xd800 && ch <= 0xdfff) || ch > 0x10ffff)
    return {Decoded::kBeep, 0, offset + n};
  return character(ch, offset + n);
}

Decoded escape_sequence(std::string_view s, bool at_end) {
  const std::size_t n = s.size();
  if (n == 1) return at_end ? key(keys::kEsc, 1) : Decoded{Decoded::kNeedMore, 0, 0};
  char b1 = s[1];
  if (b1 == '[') {
    if (n >= 3 && s[2] == '[') {  // Linux console F1-F5: CSI [ A..E
      if (n == 3) return at_end ? unknown(3) : Decoded{Decoded::kNeedMore, 0, 0};
      return s[3] == 'A' ? key(keys::kF1, 4) : unknown(4);
    }
    for (std::size_t i = 2; i < n; ++i) {
      auto c = static_cast<unsigned char>(s[i]);
      if (c >= 0x40 && c <= 0x7e) return csi_key(s.substr(2, i - 2), static_cast<char>(c), i + 1);
      if (c < 0x20 || c > 0x7e) return unknown(i);  // broken off: drop what came
    }
    return at_end ? unknown(n) : Decoded{Decoded::kNeedMore, 0, 0};
  }
  if (b1 == 'O') {
    int mods = 0;
    for (std::size_t i = 2; i < n; ++i) {
      char c = s[i];
      if (c >= '0' && c <= '9') {
        mods = modifier_bits(c - '0');
        continue;
      }
      if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e)
        return unknown(i);
      return ss3_key(mods, c, i + 1);
    }
    return at_end ? unknown(n) : Decoded{Decoded::kNeedMore, 0, 0};
  }
  if (b1 == kEscByte) return key(keys::kEsc, 1);  // Esc pressed twice
  // ESC then a character within the Esc delay: Alt with that character.
  if (static_cast<unsigned char>(b1) >= 0x80) {
    Decoded d = utf8_key(s.substr(1), at_end, 1);
    if (d.kind == Decoded::kNeedMore) return d;
    return unknown(d.used);
  }
  return unknown(2);
}

}  // namespace

void KeyDecoder::add(std::string_view sequence, int key) {
  if (sequence.size() < 2 || sequence[0] != kEscByte) return;
  for (auto& e : extra_)
    if (e.first == sequence) return;  // the first definition wins
  extra_.emplace_back(std::string(sequence), key);
}

Decoded KeyDecoder::decode(std::string_view bytes, bool at_end) const {
  if (bytes.empty()) return {Decoded::kNeedMore, 0, 0};
  auto b0 = static_cast<unsigned char>(bytes[0]);
  if (b0 == static_cast<unsigned char>(kEscByte)) {
    bool prefix = false;
    for (const auto& [seq, code] : extra_) {
      if (bytes.substr(0, seq.size()) == seq) return key(code, seq.size());
      if (seq.substr(0, bytes.size()) == bytes) prefix = true;
    }
    if (prefix && !at_end) return {Decoded::kNeedMore, 0, 0};
    return escape_sequence(bytes, at_end);
  }
  if (b0 < 0x20 || b0 == 0x7f) return key(control_key(b0), 1);
  if (b0 < 0x80) return key(b0, 1);
  return utf8_key(bytes, at_end, 0);
}

}  // namespace term
