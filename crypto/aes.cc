// AES (FIPS-197) with the 32-bit round-table form, and the CBC and CFB modes
// of NIST SP 800-38A. Bytes are packed into words first byte lowest, so a
// column of the state is one word and a round is 16 lookups and XORs.
#include "crypto/aes.h"

#include <atomic>
#include <cstring>

#include "crypto/internal/aes_core.h"
#include "crypto/internal/aes_instructions.h"
#include "crypto/internal/cpu_features.h"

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

// Where the processor has AES instructions the rounds run on them: faster,
// and free of the table lookups whose cache timing depends on key and data.
std::atomic<bool> instructions_allowed{true};

bool have_aes_instructions() {
  return cpu_features::has_aes() && instructions_allowed.load(std::memory_order_relaxed);
}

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
    aes_instructions::encrypt_block(round_keys, rounds, in, out);
    return;
  }
  aes_tables const& t = tables();
  run_rounds<false>(t.fwd, t.fwd_last, round_keys, rounds, in, out);
}

void decrypt_block(uint32_t const* round_keys, int rounds, uint8_t const* in, uint8_t* out) {
  if (have_aes_instructions()) {
    aes_instructions::decrypt_block(round_keys, rounds, in, out);
    return;
  }
  aes_tables const& t = tables();
  run_rounds<true>(t.inv, t.inv_last, round_keys, rounds, in, out);
}

void encrypt_blocks(uint32_t const* round_keys, int rounds, uint8_t const* in, uint8_t* out,
                    int count) {
  if (have_aes_instructions()) {
    aes_instructions::encrypt_blocks(round_keys, rounds, in, out, count);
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
    aes_instructions::decrypt_blocks(round_keys, rounds, in, out, count);
    return;
  }
  aes_tables const& t = tables();
  for (int i = 0; i < count; ++i) {
    run_rounds<true>(t.inv, t.inv_last, round_keys, rounds, in + 16 * i, out + 16 * i);
  }
}

void cbc_encrypt(uint32_t const* round_keys, int rounds, uint8_t* chain, uint8_t const* in,
                 uint8_t* out, int count) {
  if (have_aes_instructions()) {
    aes_instructions::cbc_encrypt(round_keys, rounds, chain, in, out, count);
    return;
  }
  aes_tables const& t = tables();
  for (int i = 0; i < count; ++i) {
    for (int b = 0; b < 16; ++b) chain[b] ^= in[16 * i + b];
    run_rounds<false>(t.fwd, t.fwd_last, round_keys, rounds, chain, chain);
    std::memcpy(out + 16 * i, chain, 16);
  }
}

void cbc_decrypt(uint32_t const* round_keys, int rounds, uint8_t* chain, uint8_t const* in,
                 uint8_t* out, int count) {
  if (have_aes_instructions()) {
    aes_instructions::cbc_decrypt(round_keys, rounds, chain, in, out, count);
    return;
  }
  aes_tables const& t = tables();
  for (int i = 0; i < count; ++i) {
    // The ciphertext block is kept first: `out` may be `in`.
    uint8_t c[16];
    std::memcpy(c, in + 16 * i, 16);
    run_rounds<true>(t.inv, t.inv_last, round_keys, rounds, c, out + 16 * i);
    xor_into(out + 16 * i, chain, 16);
    std::memcpy(chain, c, 16);
  }
}

void ctr16_blocks(uint32_t const* round_keys, int rounds, uint8_t* counter, uint8_t const* in,
                  uint8_t* out, int count, uint8_t* last_keystream) {
  if (have_aes_instructions()) {
    aes_instructions::ctr16_blocks(round_keys, rounds, counter, in, out, count, last_keystream);
    return;
  }
  aes_tables const& t = tables();
  for (int i = 0; i < count; ++i) {
    run_rounds<false>(t.fwd, t.fwd_last, round_keys, rounds, counter, last_keystream);
    if (++counter[15] == 0) ++counter[14];
    if (out != in) std::memcpy(out + 16 * i, in + 16 * i, 16);
    xor_into(out + 16 * i, last_keystream, 16);
  }
}

void ctr32_blocks(uint32_t const* round_keys, int rounds, uint8_t* counter, uint8_t const* in,
                  uint8_t* out, int count) {
  if (have_aes_instructions()) {
    aes_instructions::ctr32_blocks(round_keys, rounds, counter, in, out, count);
    return;
  }
  aes_tables const& t = tables();
  uint8_t keystream[16];
  for (int i = 0; i < count; ++i) {
    run_rounds<false>(t.fwd, t.fwd_last, round_keys, rounds, counter, keystream);
    for (int b = 15; b >= 12; --b) {
      if (++counter[b] != 0) break;
    }
    if (out != in) std::memcpy(out + 16 * i, in + 16 * i, 16);
    xor_into(out + 16 * i, keystream, 16);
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
  aes_core::decrypt_block(round_keys, rounds, in, out);
}

void aes::store_chain(uint8_t const* chain, int n) {
  if (iv.length() == n) {
    std::memcpy(iv.get_buffer(), chain, n);
  } else {
    iv = str(chain, n);
  }
}

void aes::cbc_encrypt(uint8_t const* in, uint8_t* out, int n) {
  if (rounds == 0 || n < 16) return;
  uint8_t chain[16];
  copy_zero_filled(iv, chain, 16);
  aes_core::cbc_encrypt(round_keys, rounds, chain, in, out, n / 16);
  store_chain(chain, 16);
}

void aes::cbc_decrypt(uint8_t const* in, uint8_t* out, int n) {
  if (rounds == 0 || n < 16) return;
  uint8_t chain[16];
  copy_zero_filled(iv, chain, 16);
  aes_core::cbc_decrypt(round_keys, rounds, chain, in, out, n / 16);
  store_chain(chain, 16);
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
  out = str('\0', whole);
  cbc_encrypt(in, reinterpret_cast<uint8_t*>(out.get_buffer()), whole);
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
  out = str('\0', whole);
  cbc_decrypt(in, reinterpret_cast<uint8_t*>(out.get_buffer()), whole);
  return out;
}

}  // namespace vantrel
