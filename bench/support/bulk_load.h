// Filling a benchmark's data file fast: the records go straight into the
// file's table in one transaction with the key index dropped (a million
// durable adds would take the best part of an hour), then the store's own
// build() makes every key and filter entry.
#pragma once

#include <functional>
#include <string>

#include "runtime/store/store.h"

namespace bench {

// What every benchmark takes: --records N (at least 1000) and --cache DIR,
// where the files built once are kept for the next run. Other options are
// left to the caller.
struct Options {
  long records;
  std::string cache;
};
Options read_options(int argc, char** argv, long records, const std::string& cache);

// Creates f (which must not exist) and writes n records, fill(i) putting
// record i into `record` (and `memo`, or nullptr for a file without one) as
// record number recno(i). True with f open and built; false on any failure.
bool bulk_load(store::File& f, const void* record, const void* memo, long n,
               const std::function<void(long)>& fill, const std::function<long(long)>& recno);

// Fills the CONTACT buffer with contact of ordinal i, in key order: 1000
// agencies, 10 branches each, 100 dates a branch (day 70000 on), staff JB,
// "Contact number i"; one in a thousand is marked current.
void fill_contact(long i);

// The key fields of contact i of the memo benchmarks: agencies A00, A01 ...
// Z99 of 1000 contacts each, 100 dates at each of 10 branches, in key order
// for the first kMemoAgencyRound contacts; each further round has the same
// agencies and branches, its dates 100 days after the round before. The
// keys of any number of contacts are distinct.
constexpr long kMemoAgencyRound = 26 * 100 * 1000;
void fill_memo_contact_key(long i);
// The whole of that contact: staff JB, a memo of 13 full lines, one in a
// thousand marked current.
void fill_memo_contact(long i);

// Record numbers 1..n as a permutation of the key order, as in a file that
// grew over years: key order and record order differ.
long scattered_recno(long i, long n);

// The register of the command benchmarks: 1000 agencies, 10,000 branches
// and staff, n contacts with 13-line memos (fill_memo_contact) in scattered
// record numbers, in memo_register_dir(cache, n). Built there on the first
// call; false once it has said on stdout that the build failed.
std::string memo_register_dir(const std::string& cache, long n);
bool memo_register(const std::string& dir, long n);

}  // namespace bench
