#pragma once
// The AES forward cipher on raw words, shared by the `aes` class and the
// counter-mode generator so that both run on the one set of lookup tables
// (built once, thread-safely, on first use; read-only afterwards).

#include <cstdint>

namespace vantrel::aes_core {

// FIPS-197 KeyExpansion of `key_words` (4, 6 or 8) key words into
// 4 * (key_words + 7) round-key words.
void expand_key(uint32_t* round_keys, uint8_t const* key, int key_words);

// One block (16 bytes; `in` and `out` may be the same area) through the
// forward cipher, or through the inverse cipher with an inverse schedule.
void encrypt_block(uint32_t const* round_keys, int rounds, uint8_t const* in, uint8_t* out);
void decrypt_block(uint32_t const* round_keys, int rounds, uint8_t const* in, uint8_t* out);

// `count` consecutive blocks through the forward cipher, or through the
// inverse cipher with an inverse schedule (`in` and `out` may be the same
// area). Blocks are independent, so the instructions work on several at once.
void encrypt_blocks(uint32_t const* round_keys, int rounds, uint8_t const* in, uint8_t* out,
                    int count);
void decrypt_blocks(uint32_t const* round_keys, int rounds, uint8_t const* in, uint8_t* out,
                    int count);

// CBC over `count` blocks (`in` may be `out`); `chain` is the chaining
// block on entry and the last ciphertext block on return. Decryption takes
// the inverse schedule.
void cbc_encrypt(uint32_t const* round_keys, int rounds, uint8_t* chain, uint8_t const* in,
                 uint8_t* out, int count);
void cbc_decrypt(uint32_t const* round_keys, int rounds, uint8_t* chain, uint8_t const* in,
                 uint8_t* out, int count);

// Counter mode over `count` whole blocks (`in` may be `out`): out = in XOR
// E(counter), with bytes 14 and 15 of the counter counting up big-endian
// and wrapping without carry. `counter` ends past the last block used and
// `last_keystream` holds that block's key stream.
void ctr16_blocks(uint32_t const* round_keys, int rounds, uint8_t* counter, uint8_t const* in,
                  uint8_t* out, int count, uint8_t* last_keystream);

// Counter mode with the 32-bit counter of GCM (bytes 12 to 15 big-endian,
// wrapping without carry); `counter` ends past the last block used.
void ctr32_blocks(uint32_t const* round_keys, int rounds, uint8_t* counter, uint8_t const* in,
                  uint8_t* out, int count);

// dst[i] ^= src[i] for n bytes, eight at a time (the areas must not overlap).
void xor_into(uint8_t* dst, uint8_t const* src, int n);

// Whether the processor's AES instructions are used when it has them (on by
// default). Switching them off runs the table form; tests do this to check
// both forms. Set it before any cipher is in use on another thread.
void set_instructions_allowed(bool allowed);
bool instructions_in_use();

}  // namespace vantrel::aes_core
