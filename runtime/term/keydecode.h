// Terminal input bytes to key codes (runtime/term/keys.h), without a
// terminal: the back end feeds what it has read and consumes what is decoded.
//
// Understood: plain bytes and UTF-8 (converted to code page 437); the legacy
// CSI and SS3 forms with xterm modifiers (CSI 1;5H, CSI 5;5~, SS3 P ...);
// xterm's modifyOtherKeys (CSI 27;m;c~, levels 1 and 2); the CSI-u form of
// kitty and tmux (CSI c;m u, sub-parameters allowed); rxvt's Ctrl forms
// (CSI 5^); the Linux console's F1 (CSI [A); and any exact sequence added
// from the terminal's own description (add()), which is tried first.
//
// Invariant: a sequence that starts with ESC is consumed whole, however it
// ends; an unknown one gives keys::kUnknown, never Esc and then its bytes
// as typed characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace term {

struct Decoded {
  enum Kind {
    kKey,       // `key` is a key code
    kNeedMore,  // the bytes may be the start of a longer sequence
    kBeep,      // a character with no code page 437 form: beep, no key
    kIgnore,    // nothing for the program (a key release, a lone modifier)
  } kind;
  int key = 0;
  std::size_t used = 0;  // bytes consumed (0 for kNeedMore)
};

class KeyDecoder {
 public:
  // An exact sequence (ESC-prefixed, from terminfo) meaning `key`.
  void add(std::string_view sequence, int key);

  // Decodes the key at the start of `bytes` (non-empty). `at_end`: no more
  // bytes will follow soon, so a lone ESC is Esc and an unfinished sequence
  // is unknown instead of kNeedMore.
  Decoded decode(std::string_view bytes, bool at_end) const;

 private:
  std::vector<std::pair<std::string, int>> extra_;
};

}  // namespace term
