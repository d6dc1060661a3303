// Keys as every back end stores them.
#pragma once

#include <string>

#include "runtime/store/store.h"

namespace store {

// The key of a record (the bytes of decl.record_size at rec) into out: its
// components in order, strings raw and longs big-endian with the sign bit
// flipped, so that memcmp order is key order. False when the key is null
// (every string component blank and every long 0); out then holds the bytes
// all the same.
bool key_of(const FileDecl& decl, const unsigned char* rec, std::string& out);

// The key of a record as text, for messages: components joined by '/',
// strings without trailing blanks, longs in decimal.
std::string key_text(const FileDecl& decl, const unsigned char* rec);

// A long field as stored (little-endian).
std::int32_t long_at(const unsigned char* p);

}  // namespace store
