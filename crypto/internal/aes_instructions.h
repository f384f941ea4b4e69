#pragma once
// AES on the processor's AES instructions (x86 AES-NI): single blocks, runs
// of independent blocks, CBC in both directions and the 16-bit counter mode
// of SRTP. Callers check cpu_features::has_aes() first; on other processors
// these functions do nothing. Round keys are packed first byte lowest, which
// on a little-endian processor is the byte order the instructions read; the
// decrypting functions take the equivalent-inverse-cipher schedule.
// Stateless; any thread.

#include <cstdint>

namespace vantrel::aes_instructions {

void encrypt_block(uint32_t const* rk, int rounds, uint8_t const* in, uint8_t* out);
void decrypt_block(uint32_t const* rk, int rounds, uint8_t const* in, uint8_t* out);

// `count` independent blocks through the forward or the inverse cipher;
// eight are kept in flight to fill the pipeline. `in` may equal `out`.
void encrypt_blocks(uint32_t const* rk, int rounds, uint8_t const* in, uint8_t* out, int count);
void decrypt_blocks(uint32_t const* rk, int rounds, uint8_t const* in, uint8_t* out, int count);

// CBC over `count` blocks; `chain` (16 bytes) is the chaining block on entry
// and the last ciphertext block on return. `in` may equal `out`.
void cbc_encrypt(uint32_t const* rk, int rounds, uint8_t* chain, uint8_t const* in, uint8_t* out,
                 int count);
void cbc_decrypt(uint32_t const* rk, int rounds, uint8_t* chain, uint8_t const* in, uint8_t* out,
                 int count);

// Counter mode over `count` whole blocks: out = in XOR E(counter), the
// counter's bytes 14 and 15 counting up big-endian (wrapping without carry
// into byte 13). `counter` ends advanced past the last block and
// `last_keystream` holds E() of the last counter used. `in` may equal `out`.
void ctr16_blocks(uint32_t const* rk, int rounds, uint8_t* counter, uint8_t const* in, uint8_t* out,
                  int count, uint8_t* last_keystream);

// The same with the 32-bit counter of GCM (bytes 12 to 15, big-endian,
// wrapping without carry into byte 11); no key stream is kept.
void ctr32_blocks(uint32_t const* rk, int rounds, uint8_t* counter, uint8_t const* in, uint8_t* out,
                  int count);

}  // namespace vantrel::aes_instructions
