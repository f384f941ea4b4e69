#pragma once
// Digest nonces: the challenges the engine issues carry 32 lower-case hex
// digits (an issue number, then random ones), the answers it gives client
// nonces of 8 random ones. Drawn from the process's one random source; any
// thread.

#include <cstdint>

#include "foundation/str.h"

namespace vantrel {

str make_nonce();
str make_cnonce();
// 32 hex digits: `number` in 16, then 64 random bits in 16. Numbers that
// grow make nonces that sort in the order they were issued.
str make_counted_nonce(uint64_t number);
// The issue number of a nonce of make_counted_nonce; 0 for any other text.
uint64_t counted_nonce_number(str const& nonce);

}  // namespace vantrel
