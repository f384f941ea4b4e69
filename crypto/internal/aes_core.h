#pragma once
// The AES forward cipher on raw words, shared by the `aes` class and the
// counter-mode generator so that both run on the one set of lookup tables
// (built once, thread-safely, on first use; read-only afterwards).

#include <cstdint>

namespace vantrel::aes_core {

// FIPS-197 KeyExpansion of `key_words` (4, 6 or 8) key words into
// 4 * (key_words + 7) round-key words.
void expand_key(uint32_t* round_keys, uint8_t const* key, int key_words);

// One block (16 bytes; `in` and `out` may be the same area).
void encrypt_block(uint32_t const* round_keys, int rounds, uint8_t const* in, uint8_t* out);

// `count` consecutive blocks through the forward cipher, or through the
// inverse cipher with an inverse schedule (`in` and `out` may be the same
// area). Blocks are independent, so the instructions work on several at once.
void encrypt_blocks(uint32_t const* round_keys, int rounds, uint8_t const* in, uint8_t* out,
                    int count);
void decrypt_blocks(uint32_t const* round_keys, int rounds, uint8_t const* in, uint8_t* out,
                    int count);

// dst[i] ^= src[i] for n bytes, eight at a time (the areas must not overlap).
void xor_into(uint8_t* dst, uint8_t const* src, int n);

// Whether the processor's AES instructions are used when it has them (on by
// default). Switching them off runs the table form; tests do this to check
// both forms. Set it before any cipher is in use on another thread.
void set_instructions_allowed(bool allowed);
bool instructions_in_use();

}  // namespace vantrel::aes_core
