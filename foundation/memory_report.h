#pragma once
// The string allocator's statistics as texts and files: the one-line memory
// report, per-bin counts for the memory table, and two dumps under the
// working folder ("dump/"). Nothing here changes an allocation. Each
// function takes the string locks it needs unless its name ends in _nolock.

#include "foundation/str.h"

namespace vantrel {

// Strings in the ring of `s` (1 when alone); the second form also gives the
// lowest start and the highest end over the ring.
int count_references(str const& s);
int count_references(str const& s, int& lo, int& hi);
// The same; the caller holds the ring lock of the block of `s`.
int count_references_nolock(str const& s);
int count_references_nolock(str const& s, int& lo, int& hi);
// Payload size of the block of `s`; 0 without a block.
int buffer_size(str const& s);

// "<sum of size x count>: <size>/<count> ... (21 bins) <other count>".
str get_str_meminfo();
// Writes "dump/info.txt" and one file per string block in use, named
// "dump/s<address>-<members>-<lowest start>-<highest end>.bin". Files get
// mode 0600 (they hold whatever the strings hold).
void dump_everything();
// Writes the memory report to "dump/quickinfo_<n>.txt", n = 1, 2, ... per
// process run.
void quick_dump();
// Bin k (clamped to 0..20): its block size as the memory table shows it
// (2^(k+6) + 64) and the number of blocks made.
void get_buffer_count(int k, int& size, int& count);
void get_other_count(int& count);

}  // namespace vantrel
