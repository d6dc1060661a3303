// The register the verbs' benchmarks run on: 1000 agencies, 10,000 branches
// and staff, n contacts with 13-line memos (fill_memo_contact), record
// numbers scattered against the key order.
#pragma once

#include <string>

namespace bench {

// Makes the five files in dir (created): true when all went well.
bool build_memo_register(const std::string& dir, long n);

}  // namespace bench
