#pragma once
// The one source of random values of the process: the kernel's generator
// (getrandom). Every secret, key, nonce, tag, branch, transaction id, salt
// and password is drawn here. When the generator cannot deliver, the
// process logs the failure and aborts: there is no predictable fallback.
// Small draws come from a per-thread pool of the kernel's bytes read ahead
// (one system call per 256 bytes; a forked child drops its copy). No lock;
// any thread may call these.

#include <cstddef>
#include <cstdint>

#include "foundation/str.h"

namespace vantrel {

// Fills `size` bytes of `buffer` (retrying short reads and interruptions).
void random_fill(void* buffer, size_t size);
// A uniformly drawn 32-bit value.
uint32_t random_u32();
// A value 0 .. n-1, every value equally likely; 0 when n <= 1.
uint32_t random_below(uint32_t n);
// 0 .. 2147483647.
int random_number();
// `count` random bytes; count <= 0 gives the empty text.
str random_bytes(int count);
// `count` characters of "0123456789abcdefghijklmnopqrstuvwxyz", each drawn
// evenly.
str random_string(int count);
// low + (a random 32-bit value mod (high - low)); the caller ensures high > low.
unsigned random_range(unsigned low, unsigned high);

}  // namespace vantrel
