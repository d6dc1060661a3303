// A record as the data verbs see it: one column per field, named without
// its file prefix and in record order, then the memo as one more column.
// Each value is UTF-8 text. Internal to cli/.
#pragma once

#include <string>
#include <string_view>

#include "data/globals.h"

namespace cli {

int column_count(const DataFile& f);
// "AGENCYCODE" for AGY:AGENCYCODE; the memo's name for the last column.
std::string column_name(const DataFile& f, int column);
// The column of a name (any case), -1 when there is none.
int column_of(const DataFile& f, std::string_view name);

// The value of the record in the file's buffer: trailing blanks trimmed,
// dates ISO 8601, the memo's lines trimmed and joined by newlines with the
// trailing empty ones dropped. Appended to out; false when the column has no
// value (a zero date).
bool value(const DataFile& f, int column, std::string& out);

// Checks a value as the forms check an entry and puts it into the buffer
// (upper case and leading blanks as the field's rules say). `in` null: no
// value. "" when taken, else why not ("required", "longer than 3
// characters", "not a date", "not Y or N", "U+20AC is not in code page
// 437", ...).
std::string set_value(const DataFile& f, int column, const std::string* in);

// The key of the record in the buffer as text for messages: its components
// trimmed (dates ISO) and joined by "/".
std::string key_text(const DataFile& f);
// The bytes of the buffer's key components (strings as stored, numbers so
// that byte order is number order): equal for equal keys and ordered as the
// key is. And those of the parent key a reference names.
std::string key_bytes(const DataFile& f);
std::string parent_key_bytes(const Reference& r);

// Whether the reference holds for the child record in its buffer (a blank
// optional code refers to nothing).
bool reference_applies(const Reference& r);
// Primes the parent's buffer with the key the child record in its buffer
// names (the parent's other fields are left as they are).
void prime_parent(const Reference& r);
// The parent it names read into the parent's buffer, its key primed from
// the child's fields: store::get_parent's code (0 on file, 35 not), so that
// inside a write's batch the parent stays until the commit.
int read_parent(const Reference& r);
// The parent as a message names it: "branch ABC/01".
std::string parent_text(const Reference& r);

}  // namespace cli
