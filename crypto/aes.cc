// AES (FIPS-197) with the 32-bit round-table form, and the CBC and CFB modes
// of NIST SP 800-38A. Bytes are packed into words first byte lowest, so a
// column of the state is one word and a round is 16 lookups and XORs.
#include "crypto/aes.h"

#include <atomic>
#include <cstring>

#include "crypto/internal/aes_core.h"
#include "crypto/internal/cpu_features.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VANTREL_AES_INSTRUCTIONS 1
#endif

namespace vantrel {

namespace {

struct aes_tables {
  uint8_t inverse[256];
  uint8_t sbox[256];
  uint8_t inv_sbox[256];
  uint32_t rcon[59];
  uint32_t fwd[4][256];       // MixColumns column of S[x], rotated by k bytes
  uint32_t fwd_last[4][256];  // S[x] alone in byte k
  uint32_t inv[4][256];       // InvMixColumns column of InvS[x], rotated
  uint32_t inv_last[4][256];  // InvS[x] alone in byte k
};

// Multiplication by x in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
uint8_t gf_times_x(uint8_t a) { return static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1B : 0)); }

uint8_t aes_gf_multiply(uint8_t a, uint8_t b) {
  uint8_t r = 0;
  for (int bit = 0; bit < 8; ++bit) {
    if (b & (1 << bit)) r ^= a;
    a = gf_times_x(a);
  }
  return r;
}

uint32_t rotl8(uint32_t w, int bytes) {
  int s = 8 * bytes;
  return s == 0 ? w : (w << s) | (w >> (32 - s));
}

uint32_t pack_column(uint8_t r0, uint8_t r1, uint8_t r2, uint8_t r3) {
  return r0 | (uint32_t{r1} << 8) | (uint32_t{r2} << 16) | (uint32_t{r3} << 24);
}

aes_tables build_tables() {
  aes_tables t;
  t.inverse[0] = 0;
  for (int i = 1; i < 256; ++i) {
    for (int a = 1; a < 256; ++a) {
      if (aes_gf_multiply(static_cast<uint8_t>(i), static_cast<uint8_t>(a)) == 1) {
        t.inverse[i] = static_cast<uint8_t>(a);
        break;
      }
    }
  }
  // The affine transformation: bit k of the result is the parity of the
  // inverse masked with masks[k], then XOR 0x63.
  static constexpr uint8_t masks[8] = {0xF1, 0xE3, 0xC7, 0x8F, 0x1F, 0x3E, 0x7C, 0xF8};
  for (int i = 0; i < 256; ++i) {
    uint8_t r = 0;
    for (int k = 0; k < 8; ++k) {
      if (__builtin_parity(t.inverse[i] & masks[k])) r |= static_cast<uint8_t>(1 << k);
    }
    t.sbox[i] = r ^ 0x63;
  }
  for (int i = 0; i < 256; ++i) t.inv_sbox[t.sbox[i]] = static_cast<uint8_t>(i);
  t.rcon[0] = 0;
  t.rcon[1] = 1;
  for (int i = 2; i < 59; ++i) t.rcon[i] = gf_times_x(static_cast<uint8_t>(t.rcon[i - 1]));
  for (int x = 0; x < 256; ++x) {
    uint8_t s = t.sbox[x];
    uint32_t column = pack_column(aes_gf_multiply(s, 2), s, s, aes_gf_multiply(s, 3));
    uint8_t v = t.inv_sbox[x];
    uint32_t inv_column = pack_column(aes_gf_multiply(v, 14), aes_gf_multiply(v, 9),
                                      aes_gf_multiply(v, 13), aes_gf_multiply(v, 11));
    for (int k = 0; k < 4; ++k) {
      t.fwd[k][x] = rotl8(column, k);
      t.fwd_last[k][x] = uint32_t{s} << (8 * k);
      t.inv[k][x] = rotl8(inv_column, k);
      t.inv_last[k][x] = uint32_t{v} << (8 * k);
    }
  }
  return t;
}

// Built once on first use; initialisation of a function-local static is
// thread-safe, and the tables are read-only afterwards.
aes_tables const& tables() {
  static aes_tables const t = build_tables();
  return t;
}

uint32_t load_word(uint8_t const* p) {
  return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

void store_word(uint8_t* p, uint32_t w) {
  p[0] = static_cast<uint8_t>(w);
  p[1] = static_cast<uint8_t>(w >> 8);
  p[2] = static_cast<uint8_t>(w >> 16);
  p[3] = static_cast<uint8_t>(w >> 24);
}

// The first n bytes of `s` into `out`, zero past the end of `s`.
void copy_zero_filled(str const& s, uint8_t* out, int n) {
  int have = s.length() < n ? s.length() : n;
  if (have > 0) std::memcpy(out, s.get_bytes(), have);
  if (have < n) std::memset(out + have, 0, n - have);
}

uint32_t sub_word(aes_tables const& t, uint32_t w) {
  return pack_column(t.sbox[w & 0xFF], t.sbox[(w >> 8) & 0xFF], t.sbox[(w >> 16) & 0xFF],
                     t.sbox[w >> 24]);
}

}  // namespace

aes::aes() {
  tables();
  setup(128, mode_cbc);
}

void aes::setup(int bits, int new_mode) {
  mode = new_mode;
  if (bits == 128 || bits == 192 || bits == 256) {
    key_words = bits / 32;
    block_words = 4;
    rounds = key_words + 6;
  } else {
    key_words = block_words = rounds = 0;
  }
}

void aes::expand_key(str const& key) {
  if (key_words == 0) return;
  uint8_t bytes[32];
  copy_zero_filled(key, bytes, 4 * key_words);
  aes_core::expand_key(round_keys, bytes, key_words);
  std::memset(bytes, 0, sizeof bytes);
}

void aes::set_encrypt_key(str const& key, str const& new_iv) {
  iv = new_iv.leftstr(16);
  expand_key(key);
}

void aes::set_decrypt_key(str const& key, str const& new_iv) {
  set_encrypt_key(key, new_iv);
  if (mode == mode_cfb || rounds == 0) return;
  aes_tables const& t = tables();
  // Equivalent inverse cipher: InvMixColumns on round keys 1 .. rounds-1,
  // then the round keys in reverse order.
  for (int i = 4; i < 4 * rounds; ++i) {
    uint32_t w = round_keys[i];
    round_keys[i] = t.inv[0][t.sbox[w & 0xFF]] ^ t.inv[1][t.sbox[(w >> 8) & 0xFF]] ^
                    t.inv[2][t.sbox[(w >> 16) & 0xFF]] ^ t.inv[3][t.sbox[w >> 24]];
  }
  for (int j = 0, k = rounds; j < k; ++j, --k) {
    for (int c = 0; c < 4; ++c) {
      uint32_t w = round_keys[4 * j + c];
      round_keys[4 * j + c] = round_keys[4 * k + c];
      round_keys[4 * k + c] = w;
    }
  }
}

namespace {

// The rounds of the forward cipher or, with the inverse tables and the
// inverse schedule, of the equivalent inverse cipher. Row r of output column
// c comes from column c + r (ShiftRows) or c - r (InvShiftRows).
template <bool inverse>
void run_rounds(uint32_t const (&full)[4][256], uint32_t const (&last)[4][256], uint32_t const* rk,
                int rounds, uint8_t const* in, uint8_t* out) {
  constexpr int step = inverse ? 3 : 1;
  uint32_t s[4];
#pragma GCC unroll 4
  for (int c = 0; c < 4; ++c) s[c] = load_word(in + 4 * c) ^ rk[c];
  for (int r = 1; r < rounds; ++r) {
    rk += 4;
    uint32_t t[4];
#pragma GCC unroll 4
    for (int c = 0; c < 4; ++c) {
      t[c] = full[0][s[c] & 0xFF] ^ full[1][(s[(c + step) & 3] >> 8) & 0xFF] ^
             full[2][(s[(c + 2 * step) & 3] >> 16) & 0xFF] ^ full[3][s[(c + 3 * step) & 3] >> 24] ^
             rk[c];
    }
#pragma GCC unroll 4
    for (int c = 0; c < 4; ++c) s[c] = t[c];
  }
  rk += 4;
#pragma GCC unroll 4
  for (int c = 0; c < 4; ++c) {
    store_word(out + 4 * c, last[0][s[c] & 0xFF] ^ last[1][(s[(c + step) & 3] >> 8) & 0xFF] ^
                                last[2][(s[(c + 2 * step) & 3] >> 16) & 0xFF] ^
                                last[3][s[(c + 3 * step) & 3] >> 24] ^ rk[c]);
  }
}

#ifdef VANTREL_AES_INSTRUCTIONS

// Where the processor has AES instructions the rounds run on them: faster,
// and free of the table lookups whose cache timing depends on key and data.
// The round keys are packed first byte lowest, which on this little-endian
// processor is the byte order the instructions read.
std::atomic<bool> instructions_allowed{true};

bool have_aes_instructions() {
  return cpu_features::has_aes() && instructions_allowed.load(std::memory_order_relaxed);
}

__attribute__((target("aes,sse2"))) void encrypt_with_instructions(uint32_t const* rk, int rounds,
                                                                   uint8_t const* in,
                                                                   uint8_t* out) {
  auto key = [rk](int r) { return _mm_loadu_si128(reinterpret_cast<__m128i const*>(rk + 4 * r)); };
  __m128i s = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<__m128i const*>(in)), key(0));
  for (int r = 1; r < rounds; ++r) s = _mm_aesenc_si128(s, key(r));
  s = _mm_aesenclast_si128(s, key(rounds));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), s);
}

// The inverse schedule is that of the equivalent inverse cipher, which is
// what the decryption instructions expect.
__attribute__((target("aes,sse2"))) void decrypt_with_instructions(uint32_t const* rk, int rounds,
                                                                   uint8_t const* in,
                                                                   uint8_t* out) {
  auto key = [rk](int r) { return _mm_loadu_si128(reinterpret_cast<__m128i const*>(rk + 4 * r)); };
  __m128i s = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<__m128i const*>(in)), key(0));
  for (int r = 1; r < rounds; ++r) s = _mm_aesdec_si128(s, key(r));
  s = _mm_aesdeclast_si128(s, key(rounds));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), s);
}

// CBC encryption in place over `count` blocks, the chaining block kept in a
// register; `chain` ends as the last ciphertext block.
__attribute__((target("aes,sse2"))) void cbc_encrypt_with_instructions(uint32_t const* rk,
                                                                       int rounds, uint8_t* chain,
                                                                       uint8_t* data, int count) {
  auto key = [rk](int r) { return _mm_loadu_si128(reinterpret_cast<__m128i const*>(rk + 4 * r)); };
  __m128i c = _mm_loadu_si128(reinterpret_cast<__m128i const*>(chain));
  for (int i = 0; i < count; ++i) {
    __m128i* p = reinterpret_cast<__m128i*>(data + 16 * i);
    c = _mm_xor_si128(_mm_xor_si128(c, _mm_loadu_si128(p)), key(0));
    for (int r = 1; r < rounds; ++r) c = _mm_aesenc_si128(c, key(r));
    c = _mm_aesenclast_si128(c, key(rounds));
    _mm_storeu_si128(p, c);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(chain), c);
}

// Four independent blocks at a time keep the instruction pipeline full.
template <bool inverse>
__attribute__((target("aes,sse2"))) void blocks_with_instructions(uint32_t const* rk, int rounds,
                                                                  uint8_t const* in, uint8_t* out,
                                                                  int count) {
  auto key = [rk](int r) { return _mm_loadu_si128(reinterpret_cast<__m128i const*>(rk + 4 * r)); };
  auto load = [in](int i) {
    return _mm_loadu_si128(reinterpret_cast<__m128i const*>(in + 16 * i));
  };
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    __m128i st[4];
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) st[j] = _mm_xor_si128(load(i + j), key(0));
    for (int r = 1; r <= rounds; ++r) {
      __m128i k = key(r);
#pragma GCC unroll 4
      for (int j = 0; j < 4; ++j) {
        if (r < rounds) {
          st[j] = inverse ? _mm_aesdec_si128(st[j], k) : _mm_aesenc_si128(st[j], k);
        } else {
          st[j] = inverse ? _mm_aesdeclast_si128(st[j], k) : _mm_aesenclast_si128(st[j], k);
        }
      }
    }
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * (i + j)), st[j]);
  }
  for (; i < count; ++i) {
    if (inverse) {
      decrypt_with_instructions(rk, rounds, in + 16 * i, out + 16 * i);
    } else {
      encrypt_with_instructions(rk, rounds, in + 16 * i, out + 16 * i);
    }
  }
}

#else

std::atomic<bool> instructions_allowed{true};

bool have_aes_instructions() { return false; }
template <bool inverse>
void blocks_with_instructions(uint32_t const*, int, uint8_t const*, uint8_t*, int) {}
void cbc_encrypt_with_instructions(uint32_t const*, int, uint8_t*, uint8_t*, int) {}
void encrypt_with_instructions(uint32_t const*, int, uint8_t const*, uint8_t*) {}
void decrypt_with_instructions(uint32_t const*, int, uint8_t const*, uint8_t*) {}

#endif

}  // namespace

namespace aes_core {

// FIPS-197 KeyExpansion.
void expand_key(uint32_t* round_keys, uint8_t const* key, int key_words) {
  aes_tables const& t = tables();
  int total = 4 * (key_words + 7);
  for (int i = 0; i < key_words; ++i) round_keys[i] = load_word(key + 4 * i);
  for (int i = key_words; i < total; ++i) {
    uint32_t temp = round_keys[i - 1];
    if (i % key_words == 0) {
      // RotWord moves byte 1 to byte 0: a right rotation in this packing.
      temp = sub_word(t, (temp >> 8) | (temp << 24)) ^ t.rcon[i / key_words];
    } else if (key_words == 8 && i % key_words == 4) {
      temp = sub_word(t, temp);
    }
    round_keys[i] = round_keys[i - key_words] ^ temp;
  }
}

void encrypt_block(uint32_t const* round_keys, int rounds, uint8_t const* in, uint8_t* out) {
  if (have_aes_instructions()) {
    encrypt_with_instructions(round_keys, rounds, in, out);
    return;
  }
  aes_tables const& t = tables();
  run_rounds<false>(t.fwd, t.fwd_last, round_keys, rounds, in, out);
}

void encrypt_blocks(uint32_t const* round_keys, int rounds, uint8_t const* in, uint8_t* out,
                    int count) {
  if (have_aes_instructions()) {
    blocks_with_instructions<false>(round_keys, rounds, in, out, count);
    return;
  }
  aes_tables const& t = tables();
  for (int i = 0; i < count; ++i) {
    run_rounds<false>(t.fwd, t.fwd_last, round_keys, rounds, in + 16 * i, out + 16 * i);
  }
}

void decrypt_blocks(uint32_t const* round_keys, int rounds, uint8_t const* in, uint8_t* out,
                    int count) {
  if (have_aes_instructions()) {
    blocks_with_instructions<true>(round_keys, rounds, in, out, count);
    return;
  }
  aes_tables const& t = tables();
  for (int i = 0; i < count; ++i) {
    run_rounds<true>(t.inv, t.inv_last, round_keys, rounds, in + 16 * i, out + 16 * i);
  }
}

void xor_into(uint8_t* dst, uint8_t const* src, int n) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t a, b;
    std::memcpy(&a, dst + i, 8);
    std::memcpy(&b, src + i, 8);
    a ^= b;
    std::memcpy(dst + i, &a, 8);
  }
  for (; i < n; ++i) dst[i] ^= src[i];
}

void set_instructions_allowed(bool allowed) { instructions_allowed = allowed; }

bool instructions_in_use() { return have_aes_instructions(); }

}  // namespace aes_core

void aes::encrypt_raw(uint8_t const* in, uint8_t* out) const {
  aes_core::encrypt_block(round_keys, rounds, in, out);
}

void aes::decrypt_raw(uint8_t const* in, uint8_t* out) const {
  if (have_aes_instructions()) {
    decrypt_with_instructions(round_keys, rounds, in, out);
    return;
  }
  aes_tables const& t = tables();
  run_rounds<true>(t.inv, t.inv_last, round_keys, rounds, in, out);
}

str aes::encrypt_block(str const& block) const {
  uint8_t b[16];
  copy_zero_filled(block, b, 16);
  if (rounds == 0) return str();
  encrypt_raw(b, b);
  return str(b, 16);
}

str aes::decrypt_block(str const& block) const {
  uint8_t b[16];
  copy_zero_filled(block, b, 16);
  if (rounds == 0) return str();
  decrypt_raw(b, b);
  return str(b, 16);
}

str aes::encrypt(str const& text) {
  int n = text.length();
  if (rounds == 0 || n == 0) return str();
  uint8_t chain[16];
  copy_zero_filled(iv, chain, 16);
  uint8_t const* in = text.get_bytes();
  str out;
  if (mode == mode_cfb) {
    out = str(in, n);
    uint8_t* o = reinterpret_cast<uint8_t*>(out.get_buffer());
    int last = 16;
    for (int pos = 0; pos < n; pos += 16) {
      last = n - pos < 16 ? n - pos : 16;
      uint8_t k[16];
      encrypt_raw(chain, k);
      for (int i = 0; i < last; ++i) o[pos + i] ^= k[i];
      std::memcpy(chain, o + pos, last);
    }
    // After a short last piece the chaining block keeps that piece only.
    iv = str(chain, last);
    return out;
  }
  int whole = n - n % 16;
  if (whole == 0) return str();
  out = str(in, whole);
  uint8_t* o = reinterpret_cast<uint8_t*>(out.get_buffer());
  if (have_aes_instructions()) {
    cbc_encrypt_with_instructions(round_keys, rounds, chain, o, whole / 16);
  } else {
    for (int pos = 0; pos < whole; pos += 16) {
      for (int i = 0; i < 16; ++i) chain[i] ^= o[pos + i];
      encrypt_raw(chain, chain);
      std::memcpy(o + pos, chain, 16);
    }
  }
  iv = str(chain, 16);
  return out;
}

str aes::decrypt(str const& text) {
  int n = text.length();
  if (rounds == 0 || n == 0) return str();
  uint8_t chain[16];
  copy_zero_filled(iv, chain, 16);
  uint8_t const* in = text.get_bytes();
  str out;
  if (mode == mode_cfb) {
    out = str(in, n);
    uint8_t* o = reinterpret_cast<uint8_t*>(out.get_buffer());
    for (int pos = 0; pos < n; pos += 16) {
      int len = n - pos < 16 ? n - pos : 16;
      uint8_t k[16];
      encrypt_raw(chain, k);
      for (int i = 0; i < len; ++i) o[pos + i] ^= k[i];
      // The chain follows the ciphertext; a short last piece leaves it alone.
      if (len == 16) std::memcpy(chain, in + pos, 16);
    }
    iv = str(chain, 16);
    return out;
  }
  int whole = n - n % 16;
  if (whole == 0) return str();
  out = str(in, whole);
  uint8_t* o = reinterpret_cast<uint8_t*>(out.get_buffer());
  // The blocks decrypt independently; each is then XORed with the
  // ciphertext block before it (the chaining block for the first).
  aes_core::decrypt_blocks(round_keys, rounds, o, o, whole / 16);
  aes_core::xor_into(o, chain, 16);
  aes_core::xor_into(o + 16, in, whole - 16);
  iv = str(in + whole - 16, 16);
  return out;
}

}  // namespace vantrel
