// The matching of `tarven search`, for every caller that lists contacts by
// a text (the verb, the web view), so that all of them find the same ones.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/globals.h"

namespace cli {

class Progress;
// The agencies and staff members a search by names found (search.cpp).
struct Names;

// What a contact must be to be listed: needle as make_needle gives it,
// dates as day numbers (0: no bound), current: only CON:NOTIFY = "Y",
// names: also those of these agencies and staff members (--names).
struct Query {
  std::string needle;
  std::int32_t from = 0, to = 0;
  bool current = false;
  const Names* names = nullptr;
};

// The needle for a text as typed (UTF-8), folded as the records are
// (case and accents, rt::search_fold); false
// when no record can hold it (a character outside code page 437).
bool make_needle(const std::string& text, std::string& needle);

// Whether code page 437 text holds the needle, folded as listed() folds.
bool text_holds(std::string_view cp437, const std::string& needle, std::string& folded);

// Whether contact c is one to list; `matched` gets the lines of its details
// that hold the text, indented and in UTF-8. `folded` is room to work in.
bool listed(const Query& q, const ContactRecord& c, std::string& folded, std::string& matched);

// The record numbers of every keyed contact q lists, in key order, from one
// reading of the whole open CONTACT file (in parts at once where the store
// can). `progress` may be null.
std::vector<std::int32_t> find_contacts(const Query& q, Progress* progress);

}  // namespace cli
