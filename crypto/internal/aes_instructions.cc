// AES-NI forms of the block functions and modes. Independent blocks run
// eight at a time: one AES round instruction takes several cycles to finish
// but a new one can start every cycle, so eight interleaved blocks keep the
// unit busy where a single chain would wait.
#include "crypto/internal/aes_instructions.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#define VANTREL_AESNI __attribute__((target("aes,sse2")))

namespace vantrel::aes_instructions {

namespace {

constexpr int lanes = 8;

VANTREL_AESNI inline __m128i round_key(uint32_t const* rk, int r) {
  return _mm_loadu_si128(reinterpret_cast<__m128i const*>(rk + 4 * r));
}

VANTREL_AESNI inline __m128i load(uint8_t const* p) {
  return _mm_loadu_si128(reinterpret_cast<__m128i const*>(p));
}

VANTREL_AESNI inline void store(uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// W states through the whole forward cipher or, with the inverse schedule,
// the equivalent inverse cipher, round by round.
template <bool inverse, int W>
VANTREL_AESNI inline void run_states(uint32_t const* rk, int rounds, __m128i (&s)[W]) {
  __m128i k = round_key(rk, 0);
#pragma GCC unroll 8
  for (int j = 0; j < W; ++j) s[j] = _mm_xor_si128(s[j], k);
  for (int r = 1; r < rounds; ++r) {
    k = round_key(rk, r);
#pragma GCC unroll 8
    for (int j = 0; j < W; ++j)
      s[j] = inverse ? _mm_aesdec_si128(s[j], k) : _mm_aesenc_si128(s[j], k);
  }
  k = round_key(rk, rounds);
#pragma GCC unroll 8
  for (int j = 0; j < W; ++j)
    s[j] = inverse ? _mm_aesdeclast_si128(s[j], k) : _mm_aesenclast_si128(s[j], k);
}

template <int W>
VANTREL_AESNI inline void encrypt_states(uint32_t const* rk, int rounds, __m128i (&s)[W]) {
  run_states<false, W>(rk, rounds, s);
}

template <int W>
VANTREL_AESNI inline void decrypt_states(uint32_t const* rk, int rounds, __m128i (&s)[W]) {
  run_states<true, W>(rk, rounds, s);
}

// Independent blocks, eight at a time, then one at a time.
template <bool inverse>
VANTREL_AESNI inline void run_blocks(uint32_t const* rk, int rounds, uint8_t const* in,
                                     uint8_t* out, int count) {
  int i = 0;
  for (; i + lanes <= count; i += lanes) {
    __m128i s[lanes];
#pragma GCC unroll 8
    for (int j = 0; j < lanes; ++j) s[j] = load(in + 16 * (i + j));
    run_states<inverse, lanes>(rk, rounds, s);
#pragma GCC unroll 8
    for (int j = 0; j < lanes; ++j) store(out + 16 * (i + j), s[j]);
  }
  for (; i < count; ++i) {
    __m128i s[1] = {load(in + 16 * i)};
    run_states<inverse, 1>(rk, rounds, s);
    store(out + 16 * i, s[0]);
  }
}

// The counter block with bytes 14 and 15 replaced by `value` big-endian.
VANTREL_AESNI inline __m128i with_counter(__m128i base, unsigned value) {
  unsigned swapped = ((value & 0xFF) << 8) | ((value >> 8) & 0xFF);
  return _mm_insert_epi16(base, static_cast<int>(swapped), 7);
}

}  // namespace

VANTREL_AESNI void encrypt_block(uint32_t const* rk, int rounds, uint8_t const* in, uint8_t* out) {
  __m128i s[1] = {load(in)};
  encrypt_states<1>(rk, rounds, s);
  store(out, s[0]);
}

VANTREL_AESNI void decrypt_block(uint32_t const* rk, int rounds, uint8_t const* in, uint8_t* out) {
  __m128i s[1] = {load(in)};
  decrypt_states<1>(rk, rounds, s);
  store(out, s[0]);
}

VANTREL_AESNI void encrypt_blocks(uint32_t const* rk, int rounds, uint8_t const* in, uint8_t* out,
                                  int count) {
  run_blocks<false>(rk, rounds, in, out, count);
}

VANTREL_AESNI void decrypt_blocks(uint32_t const* rk, int rounds, uint8_t const* in, uint8_t* out,
                                  int count) {
  run_blocks<true>(rk, rounds, in, out, count);
}

// Each block depends on the one before: one chain, kept in a register.
VANTREL_AESNI void cbc_encrypt(uint32_t const* rk, int rounds, uint8_t* chain, uint8_t const* in,
                               uint8_t* out, int count) {
  __m128i c = load(chain);
  for (int i = 0; i < count; ++i) {
    __m128i s[1] = {_mm_xor_si128(c, load(in + 16 * i))};
    encrypt_states<1>(rk, rounds, s);
    c = s[0];
    store(out + 16 * i, c);
  }
  store(chain, c);
}

// Decryption has no chain through the cipher: every block is decrypted on
// its own and then XORed with the ciphertext block before it.
VANTREL_AESNI void cbc_decrypt(uint32_t const* rk, int rounds, uint8_t* chain, uint8_t const* in,
                               uint8_t* out, int count) {
  __m128i previous = load(chain);
  int i = 0;
  for (; i + lanes <= count; i += lanes) {
    __m128i c[lanes], s[lanes];
#pragma GCC unroll 8
    for (int j = 0; j < lanes; ++j) s[j] = c[j] = load(in + 16 * (i + j));
    decrypt_states<lanes>(rk, rounds, s);
    store(out + 16 * i, _mm_xor_si128(s[0], previous));
#pragma GCC unroll 8
    for (int j = 1; j < lanes; ++j) store(out + 16 * (i + j), _mm_xor_si128(s[j], c[j - 1]));
    previous = c[lanes - 1];
  }
  for (; i < count; ++i) {
    __m128i c = load(in + 16 * i);
    __m128i s[1] = {c};
    decrypt_states<1>(rk, rounds, s);
    store(out + 16 * i, _mm_xor_si128(s[0], previous));
    previous = c;
  }
  store(chain, previous);
}

VANTREL_AESNI void ctr16_blocks(uint32_t const* rk, int rounds, uint8_t* counter, uint8_t const* in,
                                uint8_t* out, int count, uint8_t* last_keystream) {
  __m128i base = load(counter);
  unsigned value = (unsigned{counter[14]} << 8) | counter[15];
  __m128i keystream = _mm_setzero_si128();
  int i = 0;
  for (; i + lanes <= count; i += lanes) {
    __m128i s[lanes];
#pragma GCC unroll 8
    for (int j = 0; j < lanes; ++j) s[j] = with_counter(base, value + j);
    value += lanes;
    encrypt_states<lanes>(rk, rounds, s);
#pragma GCC unroll 8
    for (int j = 0; j < lanes; ++j)
      store(out + 16 * (i + j), _mm_xor_si128(s[j], load(in + 16 * (i + j))));
    keystream = s[lanes - 1];
  }
  for (; i < count; ++i) {
    __m128i s[1] = {with_counter(base, value++)};
    encrypt_states<1>(rk, rounds, s);
    store(out + 16 * i, _mm_xor_si128(s[0], load(in + 16 * i)));
    keystream = s[0];
  }
  counter[14] = static_cast<uint8_t>(value >> 8);
  counter[15] = static_cast<uint8_t>(value);
  if (count > 0) store(last_keystream, keystream);
}

VANTREL_AESNI void ctr32_blocks(uint32_t const* rk, int rounds, uint8_t* counter, uint8_t const* in,
                                uint8_t* out, int count) {
  __m128i base = load(counter);
  uint32_t value = (uint32_t{counter[12]} << 24) | (uint32_t{counter[13]} << 16) |
                   (uint32_t{counter[14]} << 8) | counter[15];
  auto block = [&](uint32_t v) {
    __m128i b = _mm_insert_epi16(base, static_cast<int>(((v >> 24) & 0xFF) | ((v >> 8) & 0xFF00)), 6);
    return _mm_insert_epi16(b, static_cast<int>(((v >> 8) & 0xFF) | ((v << 8) & 0xFF00)), 7);
  };
  int i = 0;
  for (; i + lanes <= count; i += lanes) {
    __m128i s[lanes];
#pragma GCC unroll 8
    for (int j = 0; j < lanes; ++j) s[j] = block(value + static_cast<uint32_t>(j));
    value += lanes;
    encrypt_states<lanes>(rk, rounds, s);
#pragma GCC unroll 8
    for (int j = 0; j < lanes; ++j)
      store(out + 16 * (i + j), _mm_xor_si128(s[j], load(in + 16 * (i + j))));
  }
  for (; i < count; ++i) {
    __m128i s[1] = {block(value++)};
    encrypt_states<1>(rk, rounds, s);
    store(out + 16 * i, _mm_xor_si128(s[0], load(in + 16 * i)));
  }
  counter[12] = static_cast<uint8_t>(value >> 24);
  counter[13] = static_cast<uint8_t>(value >> 16);
  counter[14] = static_cast<uint8_t>(value >> 8);
  counter[15] = static_cast<uint8_t>(value);
}

}  // namespace vantrel::aes_instructions

#else

namespace vantrel::aes_instructions {

void encrypt_block(uint32_t const*, int, uint8_t const*, uint8_t*) {}
void decrypt_block(uint32_t const*, int, uint8_t const*, uint8_t*) {}
void encrypt_blocks(uint32_t const*, int, uint8_t const*, uint8_t*, int) {}
void decrypt_blocks(uint32_t const*, int, uint8_t const*, uint8_t*, int) {}
void cbc_encrypt(uint32_t const*, int, uint8_t*, uint8_t const*, uint8_t*, int) {}
void cbc_decrypt(uint32_t const*, int, uint8_t*, uint8_t const*, uint8_t*, int) {}
void ctr16_blocks(uint32_t const*, int, uint8_t*, uint8_t const*, uint8_t*, int, uint8_t*) {}
void ctr32_blocks(uint32_t const*, int, uint8_t*, uint8_t const*, uint8_t*, int) {}

}  // namespace vantrel::aes_instructions

#endif
