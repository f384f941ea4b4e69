// MD5, MD4 and SHA-1 block transforms with their common buffering and
// padding, and the HTTP Digest response.
#include "crypto/digest.h"

#include <atomic>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "crypto/internal/cpu_features.h"
#include "crypto/internal/digest_core.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VANTREL_SHA_INSTRUCTIONS 1
#endif

namespace vantrel {

namespace {

using transform_fn = void (*)(uint32_t* state, uint8_t const* block);

uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

uint32_t load_le(uint8_t const* p) {
  return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

uint32_t load_be(uint8_t const* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void store_le(uint8_t* p, uint32_t w) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(w >> (8 * i));
}

void store_be(uint8_t* p, uint32_t w) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(w >> (24 - 8 * i));
}

// Adds the bytes to the bit count, completes and transforms the pending
// block, transforms every further whole block directly and keeps the rest.
void buffered_update(digest_block_state& d, transform_fn transform, void const* data, size_t n) {
  if (n == 0) return;
  auto const* in = static_cast<uint8_t const*>(data);
  size_t pending = (d.count[0] >> 3) & 63;
  uint32_t low = d.count[0] + static_cast<uint32_t>(n << 3);
  if (low < d.count[0]) ++d.count[1];
  d.count[0] = low;
  d.count[1] += static_cast<uint32_t>(static_cast<uint64_t>(n) >> 29);
  size_t pos = 0;
  if (pending) {
    size_t take = 64 - pending;
    if (take > n) take = n;
    std::memcpy(d.buffer + pending, in, take);
    pos = take;
    if (pending + take < 64) return;
    transform(d.state, d.buffer);
  }
  for (; pos + 64 <= n; pos += 64) transform(d.state, in + pos);
  if (pos < n) std::memcpy(d.buffer, in + pos, n - pos);
}

uint8_t const padding[64] = {0x80};

// Feeds the padding and the 8-byte bit count, then writes `words` state
// words in the digest's byte order.
void buffered_final(digest_block_state& d, transform_fn transform, bool big_endian, int words,
                    uint8_t* out) {
  uint8_t count[8];
  if (big_endian) {
    store_be(count, d.count[1]);
    store_be(count + 4, d.count[0]);
  } else {
    store_le(count, d.count[0]);
    store_le(count + 4, d.count[1]);
  }
  size_t pending = (d.count[0] >> 3) & 63;
  buffered_update(d, transform, padding, pending < 56 ? 56 - pending : 120 - pending);
  buffered_update(d, transform, count, 8);
  for (int i = 0; i < words; ++i) {
    if (big_endian) {
      store_be(out + 4 * i, d.state[i]);
    } else {
      store_le(out + 4 * i, d.state[i]);
    }
  }
  d = digest_block_state{};
}

void init_md_state(digest_block_state& d) {
  d.state[0] = 0x67452301;
  d.state[1] = 0xEFCDAB89;
  d.state[2] = 0x98BADCFE;
  d.state[3] = 0x10325476;
}

// RFC 1321 section 3.4.
void md5_transform(uint32_t* state, uint8_t const* block) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = load_le(block + 4 * i);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
#define MD5_STEP(f, a, b, c, d, k, s, t) \
  a += f(b, c, d) + x[k] + (t);          \
  a = rotl(a, s) + b;
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
  MD5_STEP(MD5_F, a, b, c, d, 0, 7, 0xd76aa478)
  MD5_STEP(MD5_F, d, a, b, c, 1, 12, 0xe8c7b756)
  MD5_STEP(MD5_F, c, d, a, b, 2, 17, 0x242070db)
  MD5_STEP(MD5_F, b, c, d, a, 3, 22, 0xc1bdceee)
  MD5_STEP(MD5_F, a, b, c, d, 4, 7, 0xf57c0faf)
  MD5_STEP(MD5_F, d, a, b, c, 5, 12, 0x4787c62a)
  MD5_STEP(MD5_F, c, d, a, b, 6, 17, 0xa8304613)
  MD5_STEP(MD5_F, b, c, d, a, 7, 22, 0xfd469501)
  MD5_STEP(MD5_F, a, b, c, d, 8, 7, 0x698098d8)
  MD5_STEP(MD5_F, d, a, b, c, 9, 12, 0x8b44f7af)
  MD5_STEP(MD5_F, c, d, a, b, 10, 17, 0xffff5bb1)
  MD5_STEP(MD5_F, b, c, d, a, 11, 22, 0x895cd7be)
  MD5_STEP(MD5_F, a, b, c, d, 12, 7, 0x6b901122)
  MD5_STEP(MD5_F, d, a, b, c, 13, 12, 0xfd987193)
  MD5_STEP(MD5_F, c, d, a, b, 14, 17, 0xa679438e)
  MD5_STEP(MD5_F, b, c, d, a, 15, 22, 0x49b40821)
  MD5_STEP(MD5_G, a, b, c, d, 1, 5, 0xf61e2562)
  MD5_STEP(MD5_G, d, a, b, c, 6, 9, 0xc040b340)
  MD5_STEP(MD5_G, c, d, a, b, 11, 14, 0x265e5a51)
  MD5_STEP(MD5_G, b, c, d, a, 0, 20, 0xe9b6c7aa)
  MD5_STEP(MD5_G, a, b, c, d, 5, 5, 0xd62f105d)
  MD5_STEP(MD5_G, d, a, b, c, 10, 9, 0x02441453)
  MD5_STEP(MD5_G, c, d, a, b, 15, 14, 0xd8a1e681)
  MD5_STEP(MD5_G, b, c, d, a, 4, 20, 0xe7d3fbc8)
  MD5_STEP(MD5_G, a, b, c, d, 9, 5, 0x21e1cde6)
  MD5_STEP(MD5_G, d, a, b, c, 14, 9, 0xc33707d6)
  MD5_STEP(MD5_G, c, d, a, b, 3, 14, 0xf4d50d87)
  MD5_STEP(MD5_G, b, c, d, a, 8, 20, 0x455a14ed)
  MD5_STEP(MD5_G, a, b, c, d, 13, 5, 0xa9e3e905)
  MD5_STEP(MD5_G, d, a, b, c, 2, 9, 0xfcefa3f8)
  MD5_STEP(MD5_G, c, d, a, b, 7, 14, 0x676f02d9)
  MD5_STEP(MD5_G, b, c, d, a, 12, 20, 0x8d2a4c8a)
  MD5_STEP(MD5_H, a, b, c, d, 5, 4, 0xfffa3942)
  MD5_STEP(MD5_H, d, a, b, c, 8, 11, 0x8771f681)
  MD5_STEP(MD5_H, c, d, a, b, 11, 16, 0x6d9d6122)
  MD5_STEP(MD5_H, b, c, d, a, 14, 23, 0xfde5380c)
  MD5_STEP(MD5_H, a, b, c, d, 1, 4, 0xa4beea44)
  MD5_STEP(MD5_H, d, a, b, c, 4, 11, 0x4bdecfa9)
  MD5_STEP(MD5_H, c, d, a, b, 7, 16, 0xf6bb4b60)
  MD5_STEP(MD5_H, b, c, d, a, 10, 23, 0xbebfbc70)
  MD5_STEP(MD5_H, a, b, c, d, 13, 4, 0x289b7ec6)
  MD5_STEP(MD5_H, d, a, b, c, 0, 11, 0xeaa127fa)
  MD5_STEP(MD5_H, c, d, a, b, 3, 16, 0xd4ef3085)
  MD5_STEP(MD5_H, b, c, d, a, 6, 23, 0x04881d05)
  MD5_STEP(MD5_H, a, b, c, d, 9, 4, 0xd9d4d039)
  MD5_STEP(MD5_H, d, a, b, c, 12, 11, 0xe6db99e5)
  MD5_STEP(MD5_H, c, d, a, b, 15, 16, 0x1fa27cf8)
  MD5_STEP(MD5_H, b, c, d, a, 2, 23, 0xc4ac5665)
  MD5_STEP(MD5_I, a, b, c, d, 0, 6, 0xf4292244)
  MD5_STEP(MD5_I, d, a, b, c, 7, 10, 0x432aff97)
  MD5_STEP(MD5_I, c, d, a, b, 14, 15, 0xab9423a7)
  MD5_STEP(MD5_I, b, c, d, a, 5, 21, 0xfc93a039)
  MD5_STEP(MD5_I, a, b, c, d, 12, 6, 0x655b59c3)
  MD5_STEP(MD5_I, d, a, b, c, 3, 10, 0x8f0ccc92)
  MD5_STEP(MD5_I, c, d, a, b, 10, 15, 0xffeff47d)
  MD5_STEP(MD5_I, b, c, d, a, 1, 21, 0x85845dd1)
  MD5_STEP(MD5_I, a, b, c, d, 8, 6, 0x6fa87e4f)
  MD5_STEP(MD5_I, d, a, b, c, 15, 10, 0xfe2ce6e0)
  MD5_STEP(MD5_I, c, d, a, b, 6, 15, 0xa3014314)
  MD5_STEP(MD5_I, b, c, d, a, 13, 21, 0x4e0811a1)
  MD5_STEP(MD5_I, a, b, c, d, 4, 6, 0xf7537e82)
  MD5_STEP(MD5_I, d, a, b, c, 11, 10, 0xbd3af235)
  MD5_STEP(MD5_I, c, d, a, b, 2, 15, 0x2ad7d2bb)
  MD5_STEP(MD5_I, b, c, d, a, 9, 21, 0xeb86d391)
#undef MD5_STEP
#undef MD5_F
#undef MD5_G
#undef MD5_H
#undef MD5_I
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

// RFC 1320 section 3.4.
void md4_transform(uint32_t* state, uint8_t const* block) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = load_le(block + 4 * i);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
#define MD4_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define MD4_G(x, y, z) (((x) & (y)) | ((x) & (z)) | ((y) & (z)))
#define MD4_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD4_R1(a, b, c, d, k, s) a = rotl(a + MD4_F(b, c, d) + x[k], s);
#define MD4_R2(a, b, c, d, k, s) a = rotl(a + MD4_G(b, c, d) + x[k] + 0x5A827999u, s);
#define MD4_R3(a, b, c, d, k, s) a = rotl(a + MD4_H(b, c, d) + x[k] + 0x6ED9EBA1u, s);
  for (int i = 0; i < 16; i += 4) {
    MD4_R1(a, b, c, d, i, 3)
    MD4_R1(d, a, b, c, i + 1, 7)
    MD4_R1(c, d, a, b, i + 2, 11)
    MD4_R1(b, c, d, a, i + 3, 19)
  }
  for (int i = 0; i < 4; ++i) {
    MD4_R2(a, b, c, d, i, 3)
    MD4_R2(d, a, b, c, i + 4, 5)
    MD4_R2(c, d, a, b, i + 8, 9)
    MD4_R2(b, c, d, a, i + 12, 13)
  }
  static constexpr int order[4] = {0, 2, 1, 3};
  for (int i : order) {
    MD4_R3(a, b, c, d, i, 3)
    MD4_R3(d, a, b, c, i + 8, 9)
    MD4_R3(c, d, a, b, i + 4, 11)
    MD4_R3(b, c, d, a, i + 12, 15)
  }
#undef MD4_F
#undef MD4_G
#undef MD4_H
#undef MD4_R1
#undef MD4_R2
#undef MD4_R3
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

// FIPS 180-1 section 7, with the message schedule kept in 16 words.
void sha1_transform(uint32_t* state, uint8_t const* block) {
  uint32_t w[16];
  for (int i = 0; i < 16; ++i) w[i] = load_be(block + 4 * i);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
#define SHA1_W(i) \
  (w[(i)&15] = rotl(w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[(i)&15], 1))
#define SHA1_STEP(f, k, wi)                         \
  {                                                 \
    uint32_t t = rotl(a, 5) + (f) + e + (k) + (wi); \
    e = d;                                          \
    d = c;                                          \
    c = rotl(b, 30);                                \
    b = a;                                          \
    a = t;                                          \
  }
  for (int i = 0; i < 16; ++i) SHA1_STEP((d ^ (b & (c ^ d))), 0x5A827999u, w[i])
  for (int i = 16; i < 20; ++i) SHA1_STEP((d ^ (b & (c ^ d))), 0x5A827999u, SHA1_W(i))
  for (int i = 20; i < 40; ++i) SHA1_STEP((b ^ c ^ d), 0x6ED9EBA1u, SHA1_W(i))
  for (int i = 40; i < 60; ++i) SHA1_STEP(((b & c) | (d & (b | c))), 0x8F1BBCDCu, SHA1_W(i))
  for (int i = 60; i < 80; ++i) SHA1_STEP((b ^ c ^ d), 0xCA62C1D6u, SHA1_W(i))
#undef SHA1_W
#undef SHA1_STEP
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

std::atomic<bool> sha_instructions_allowed{true};

#ifdef VANTREL_SHA_INSTRUCTIONS

bool have_sha_instructions() {
  return cpu_features::has_sha() && sha_instructions_allowed.load(std::memory_order_relaxed);
}

// Four rounds with the round function selected by `f` (0 to 3).
#define SHA1_FOUR_ROUNDS(f)                              \
  {                                                      \
    __m128i e = _mm_sha1nexte_epu32(previous, w[g & 3]); \
    previous = abcd;                                     \
    abcd = _mm_sha1rnds4_epu32(abcd, e, f);              \
  }

// The same transform on the SHA instructions. Message words are kept four
// to a register: W[g] = msg2(msg1(W[g-4], W[g-3]) ^ W[g-2], W[g-1]).
__attribute__((target("sha,sse4.1,ssse3"))) void sha1_transform_instructions(uint32_t* state,
                                                                             uint8_t const* block) {
  __m128i const byte_swap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<__m128i const*>(state)), 0x1B);
  __m128i e_start = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
  __m128i const abcd_start = abcd;
  __m128i w[4];
  for (int i = 0; i < 4; ++i) {
    w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<__m128i const*>(block + 16 * i)),
                            byte_swap);
  }
  __m128i previous = abcd;
  abcd = _mm_sha1rnds4_epu32(abcd, _mm_add_epi32(e_start, w[0]), 0);
#define SHA1_NEXT_WORDS(g)                                                             \
  w[(g)&3] = _mm_sha1msg2_epu32(                                                       \
      _mm_xor_si128(_mm_sha1msg1_epu32(w[(g)&3], w[((g) + 1) & 3]), w[((g) + 2) & 3]), \
      w[((g) + 3) & 3]);
  int g = 1;
  for (; g < 4; ++g) SHA1_FOUR_ROUNDS(0)
  for (; g < 5; ++g) {
    SHA1_NEXT_WORDS(g)
    SHA1_FOUR_ROUNDS(0)
  }
  for (; g < 10; ++g) {
    SHA1_NEXT_WORDS(g)
    SHA1_FOUR_ROUNDS(1)
  }
  for (; g < 15; ++g) {
    SHA1_NEXT_WORDS(g)
    SHA1_FOUR_ROUNDS(2)
  }
  for (; g < 20; ++g) {
    SHA1_NEXT_WORDS(g)
    SHA1_FOUR_ROUNDS(3)
  }
  __m128i e_end = _mm_sha1nexte_epu32(previous, e_start);
  abcd = _mm_add_epi32(abcd, abcd_start);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
  state[4] = static_cast<uint32_t>(_mm_extract_epi32(e_end, 3));
}

#undef SHA1_FOUR_ROUNDS
#undef SHA1_NEXT_WORDS

#else

bool have_sha_instructions() { return false; }
void sha1_transform_instructions(uint32_t*, uint8_t const*) {}

#endif

transform_fn sha1_transform_in_use() {
  return have_sha_instructions() ? sha1_transform_instructions : sha1_transform;
}

// FIPS 180-2 section 6.2.2.
uint32_t const sha256_k[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
    0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
    0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
    0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
    0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
    0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
    0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
    0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
    0xc67178f2};

uint32_t rotate_right(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

void sha256_transform(uint32_t* state, uint8_t const* block) {
  uint32_t w[64];
  for (int i = 0; i < 16; ++i) w[i] = load_be(block + 4 * i);
  for (int i = 16; i < 64; ++i) {
    uint32_t const s0 = rotate_right(w[i - 15], 7) ^ rotate_right(w[i - 15], 18) ^ (w[i - 15] >> 3);
    uint32_t const s1 = rotate_right(w[i - 2], 17) ^ rotate_right(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t v[8];
  for (int i = 0; i < 8; ++i) v[i] = state[i];
  for (int i = 0; i < 64; ++i) {
    uint32_t const s1 = rotate_right(v[4], 6) ^ rotate_right(v[4], 11) ^ rotate_right(v[4], 25);
    uint32_t const choice = (v[4] & v[5]) ^ (~v[4] & v[6]);
    uint32_t const t1 = v[7] + s1 + choice + sha256_k[i] + w[i];
    uint32_t const s0 = rotate_right(v[0], 2) ^ rotate_right(v[0], 13) ^ rotate_right(v[0], 22);
    uint32_t const majority = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
    uint32_t const t2 = s0 + majority;
    for (int j = 7; j > 0; --j) v[j] = v[j - 1];
    v[4] += t1;
    v[0] = t1 + t2;
  }
  for (int i = 0; i < 8; ++i) state[i] += v[i];
}

// Lower-case hex digits of `n` bytes into out[0, 2n).
void write_hex(uint8_t const* bytes, int n, char* out) {
  static char const digits[] = "0123456789abcdef";
  for (int i = 0; i < n; ++i) {
    out[2 * i] = digits[bytes[i] >> 4];
    out[2 * i + 1] = digits[bytes[i] & 15];
  }
}

str hex_of(uint8_t const* bytes, int n) {
  str out('0', 2 * n);
  write_hex(bytes, n, out.get_buffer());
  return out;
}

// The MD5 of the parts joined with ':', as 32 hex digits into `out`: no
// joined text is made.
void md5_hex_of_joined(std::initializer_list<std::string_view> parts, char out[32]) {
  md5 m;
  bool first = true;
  for (std::string_view const part : parts) {
    if (!first) m.update(":", 1);
    first = false;
    if (!part.empty()) m.update(part.data(), part.size());
  }
  uint8_t bytes[16];
  m.final_bytes(bytes);
  write_hex(bytes, 16, out);
}

}  // namespace

md5::md5() { init_md_state(d_); }

void md5::update(void const* data, size_t n) { buffered_update(d_, md5_transform, data, n); }

void md5::final_bytes(uint8_t out[16]) { buffered_final(d_, md5_transform, false, 4, out); }

str md5::final_raw() {
  uint8_t out[16];
  final_bytes(out);
  return str(out, 16);
}

str md5::final_hex() {
  uint8_t out[16];
  final_bytes(out);
  return hex_of(out, 16);
}

MD4::MD4() { init_md_state(d_); }

void MD4::update(void const* data, size_t n) { buffered_update(d_, md4_transform, data, n); }

void MD4::final_bytes(uint8_t out[16]) { buffered_final(d_, md4_transform, false, 4, out); }

str MD4::final_raw() {
  uint8_t out[16];
  final_bytes(out);
  return str(out, 16);
}

sha1_context::sha1_context() {
  init_md_state(d_);
  d_.state[4] = 0xC3D2E1F0;
}

void sha1_context::update(void const* data, size_t n) {
  buffered_update(d_, sha1_transform_in_use(), data, n);
}

void sha1_context::final_bytes(uint8_t out[20]) {
  buffered_final(d_, sha1_transform_in_use(), true, 5, out);
}

str sha1_context::final_raw() {
  uint8_t out[20];
  final_bytes(out);
  return str(out, 20);
}

sha256_context::sha256_context() {
  static uint32_t const initial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  for (int i = 0; i < 8; ++i) d_.state[i] = initial[i];
}

void sha256_context::update(void const* data, size_t n) {
  buffered_update(d_, sha256_transform, data, n);
}

void sha256_context::final_bytes(uint8_t out[32]) {
  buffered_final(d_, sha256_transform, true, 8, out);
}

str sha256_context::final_raw() {
  uint8_t out[32];
  final_bytes(out);
  return str(out, 32);
}

namespace digest_core {

void set_sha_instructions_allowed(bool allowed) { sha_instructions_allowed = allowed; }

bool sha_instructions_in_use() { return have_sha_instructions(); }

}  // namespace digest_core

str md5_hex(str const& text) {
  md5 m;
  m.update(text);
  return m.final_hex();
}

str md5_raw(str const& text) {
  md5 m;
  m.update(text);
  return m.final_raw();
}

str md4(str const& text) {
  MD4 m;
  m.update(text);
  return m.final_raw();
}

str sha1_raw(str const& text) {
  sha1_context s;
  s.update(text);
  return s.final_raw();
}

// RFC 2617 section 3.2.2.1 (request-digest), without MD5-sess and auth-int.
str digest_response(str const& nonce, str const& user, str const& realm, str const& password,
                    str const& method, str const& uri, str const& qop, str const& nc,
                    str const& cnonce) {
  char ha1[32], ha2[32], answer[32];
  md5_hex_of_joined({user.view(), realm.view(), password.view()}, ha1);
  md5_hex_of_joined({method.view(), uri.view()}, ha2);
  std::string_view const first(ha1, 32), second(ha2, 32);
  if (qop.empty())
    md5_hex_of_joined({first, nonce.view(), second}, answer);
  else
    md5_hex_of_joined({first, nonce.view(), nc.view(), cnonce.view(), qop.view(), second}, answer);
  return str(answer, 32);
}

str sha256_raw(str const& text) {
  sha256_context s;
  s.update(text);
  return s.final_raw();
}

}  // namespace vantrel
