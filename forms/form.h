// The update-form engine: one procedure runs every form, driven by a
// FormDecl. Private to forms/.
//
// Field numbering every form's screen keeps (form_fields makes it): field 1
// is the first marker (a pass-through), then the data fields from 2, then the
// last marker (reaching it writes the record) and last of all the delete
// confirmation pause, at the same cell as the last marker.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/screen/screen.h"
#include "runtime/store/store.h"
#include "runtime/types.h"

namespace forms {

// One assignment between two equally sized STRING variables; `from` null
// assigns blanks.
struct Copy {
  char* to;
  char* from;
  std::uint16_t size;
};
template <std::size_t N>
Copy copy(Str<N>& to, Str<N>& from) {
  return Copy{to.c, from.c, static_cast<std::uint16_t>(N)};
}
template <std::size_t N>
Copy blanks(Str<N>& to) {
  return Copy{to.c, nullptr, static_cast<std::uint16_t>(N)};
}

// A keyed read of another file: prime its key from the form's codes, then
// get(file, key). The last copy of `prime` is the one from the form's own
// code field, so a record picked in a lookup gives its code back through it.
struct Probe {
  std::vector<Copy> prime;
  store::File* file;
  const store::Key* key;
};

// A looked-up name shown beside a code; refreshed on every turn of the loop
// that is not skipped.
struct NameDisplay {
  const Probe* probe;
  const void* shown;  // variable of the display field
};

// A code field accepted only when on file; otherwise its lookup is offered.
struct CodeLookup {
  const Probe* probe;
  void (*enquiry)();           // ENQAGENCY, ...: called with ACTIONCODE 4
  bool blank_allowed = false;  // a blank code needs no look-up
  // The lookup lists more than the code matches under the form's other
  // codes (ENQSTAFF: the whole agency's staff), so a pick may leave the
  // code naming no record here; the write then needs none.
  bool unmatched_pick = false;
};

// What completing a data field does, in this order: the code look-up, then
// (when the field completes the form's key) the duplicate check and the
// last-used codes, stored only for an add or a change.
struct KeyField {
  int field;
  const CodeLookup* lookup = nullptr;
  bool completes_key = false;
  std::vector<Copy> last_codes{};
};

// A window cell (row, column).
struct Cell {
  int row, col;
};

// A form screen's fields: the first marker at `first`, the data fields (2
// on), then the last marker and the pause, both at `last`.
std::vector<screen::FieldDecl> form_fields(Cell first, std::vector<screen::FieldDecl> data,
                                           Cell last);

struct FormDecl {
  const screen::ScreenDecl* screen;
  store::File* file;
  const store::Key* key;
  // After the window opens, before the delete check: the last-used codes into
  // a new record, then the look-up buffers primed from the record, then the
  // form's own defaults procedure.
  std::vector<Copy> add_defaults{};
  std::vector<Copy> primes{};
  void (*defaults)() = nullptr;
  void (*check)() = nullptr;  // delete check; none: DELETEBLOCKED is not touched
  std::vector<NameDisplay> names{};
  std::vector<KeyField> key_fields{};
};

// Runs the form once over its file's record buffer (ACTIONCODE 1, 2 or 3 on
// entry; 0 on return when the record was written).
void run(const FormDecl& form);

}  // namespace forms
