// G.711 tables: the two µ-law coding tables are computed at compile time from
// the segment rule; the code conversions are the Recommendation's tables.
#include "media/codecs/g711.h"

#include <array>

namespace vantrel {

namespace {

// µ-law code of a 14-bit value v (-8192..8191). The magnitude is biased by
// 33 and capped at 8191 + 1; its segment is the position of its leading one
// above bit 5, the step the four bits after that one. Code words are sent
// inverted; bit 7 (after inversion clear) marks a positive value.
constexpr uint8_t ulaw_code_of(int v) {
  int const mask = v < 0 ? 0x7F : 0xFF;
  int magnitude = v < 0 ? -v : v;
  if (magnitude > 8159) magnitude = 8159;
  int const biased = magnitude + 33;  // 33 .. 8192
  int segment = 0;
  while (segment < 8 && biased >= (64 << segment)) segment++;
  int code = segment >= 8 ? 0x7F : (segment << 4) | ((biased >> (segment + 1)) & 0x0F);
  return static_cast<uint8_t>(code ^ mask);
}

// 14-bit decoder output of a µ-law code: the middle of its step.
constexpr int ulaw_value_of(int code) {
  int const inverted = ~code & 0xFF;
  int const segment = (inverted >> 4) & 7;
  int const step = inverted & 0x0F;
  int const magnitude = (((step << 1) + 33) << segment) - 33;
  return (inverted & 0x80) ? -magnitude : magnitude;
}

constexpr std::array<uint8_t, 16384> make_compress_table() {
  std::array<uint8_t, 16384> t{};
  for (int i = 0; i < 16384; i++) t[i] = ulaw_code_of(i - 8192);
  return t;
}

constexpr std::array<int16_t, 256> make_expand_table() {
  std::array<int16_t, 256> t{};
  for (int c = 0; c < 256; c++) t[c] = static_cast<int16_t>(ulaw_value_of(c) * 4);
  return t;
}

constexpr auto compress_table = make_compress_table();  // index: sample / 4 + 8192
constexpr auto expand_table = make_expand_table();

// ITU-T G.711 Table 3 (µ-law to A-law), by magnitude number: the µ-law
// level number 0..127 (0 is the smallest magnitude) to the A-law level
// number; the sign is kept.
constexpr uint8_t mu_to_a_level[128] = {
    0,   0,   1,   1,   2,   2,   3,   3,   4,   4,   5,   5,   6,   6,   7,   7,
    8,   9,   10,  11,  12,  13,  14,  15,  16,  17,  18,  19,  20,  21,  22,  23,
    24,  26,  28,  30,  32,  33,  34,  35,  36,  37,  38,  39,  40,  41,  42,  43,
    45,  47,  48,  49,  50,  51,  52,  53,  54,  55,  56,  57,  58,  59,  60,  61,
    63,  64,  65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,  76,  77,  78,
    79,  81,  82,  83,  84,  85,  86,  87,  88,  89,  90,  91,  92,  93,  94,  95,
    96,  97,  98,  99,  100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111,
    112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127,
};

// ITU-T G.711 Table 4 (A-law to µ-law), by magnitude number.
constexpr uint8_t a_to_mu_level[128] = {
    1,   3,   5,   7,   9,   11,  13,  15,  16,  17,  18,  19,  20,  21,  22,  23,
    24,  25,  26,  27,  28,  29,  30,  31,  32,  32,  33,  33,  34,  34,  35,  35,
    36,  37,  38,  39,  40,  41,  42,  43,  44,  45,  46,  47,  48,  48,  49,  49,
    50,  51,  52,  53,  54,  55,  56,  57,  58,  59,  60,  61,  62,  63,  64,  64,
    65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,  76,  77,  78,  79,  80,
    80,  81,  82,  83,  84,  85,  86,  87,  88,  89,  90,  91,  92,  93,  94,  95,
    96,  97,  98,  99,  100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111,
    112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127,
};

// On the wire a µ-law code is its level number with all bits inverted (bit 7
// set after inversion: negative); an A-law code has its even bits inverted
// (bit 7 set after that: positive).
constexpr std::array<uint8_t, 256> make_mu_to_a() {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; c++) {
    int const level = ~c & 0x7F;
    bool const positive = (c & 0x80) != 0;
    t[c] = static_cast<uint8_t>((mu_to_a_level[level] | (positive ? 0x80 : 0)) ^ 0x55);
  }
  return t;
}

constexpr std::array<uint8_t, 256> make_a_to_mu() {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; c++) {
    int const level = (c ^ 0x55) & 0x7F;
    bool const positive = ((c ^ 0x55) & 0x80) != 0;
    t[c] = static_cast<uint8_t>(~a_to_mu_level[level] & 0x7F) | (positive ? 0x80 : 0);
  }
  return t;
}

constexpr auto mu_to_a_table = make_mu_to_a();
constexpr auto a_to_mu_table = make_a_to_mu();

}  // namespace

uint8_t ulaw_compress_sample(int sample) {
  // Division rounds toward zero, as the 14-bit input of the coder asks.
  return compress_table[sample / 4 + 8192];
}

int16_t ulaw_expand_code(uint8_t code) { return expand_table[code]; }

int16_t alaw_expand_code(uint8_t code) {
  int const c = code ^ 0x55;
  int const segment = (c >> 4) & 7;
  int const step = c & 0x0F;
  int const magnitude = segment == 0 ? (step << 1) + 1 : ((step << 1) + 33) << (segment - 1);
  return static_cast<int16_t>((c & 0x80) ? magnitude * 8 : -magnitude * 8);
}

uint8_t ulaw_code_to_alaw(uint8_t code) { return mu_to_a_table[code]; }

uint8_t alaw_code_to_ulaw(uint8_t code) { return a_to_mu_table[code]; }

void ulaw_expand(uint8_t const* codes, int count, int16_t* samples) {
  for (int i = 0; i < count; i++) samples[i] = expand_table[codes[i]];
}

void ulaw_compress(int16_t const* samples, int count, uint8_t* codes) {
  for (int i = 0; i < count; i++) codes[i] = compress_table[samples[i] / 4 + 8192];
}

str ulaw_expand(str const& codes) {
  int const n = codes.length();
  str out;
  if (n == 0) return out;
  out = str('\0', 2 * n);
  int16_t* samples = reinterpret_cast<int16_t*>(out.get_buffer());
  ulaw_expand(codes.get_bytes(), n, samples);
  return out;
}

str ulaw_compress(str const& samples) {
  int const n = samples.length() / 2;
  str out;
  if (n == 0) return out;
  out = str('\0', n);
  uint8_t* codes = reinterpret_cast<uint8_t*>(out.get_buffer());
  unsigned char const* in = samples.get_bytes();
  for (int i = 0; i < n; i++) {
    int16_t s;
    __builtin_memcpy(&s, in + 2 * i, 2);
    codes[i] = compress_table[s / 4 + 8192];
  }
  return out;
}

namespace {
str convert(str const& codes, std::array<uint8_t, 256> const& table) {
  int const n = codes.length();
  str out;
  if (n == 0) return out;
  out = str('\0', n);
  uint8_t* to = reinterpret_cast<uint8_t*>(out.get_buffer());
  unsigned char const* from = codes.get_bytes();
  for (int i = 0; i < n; i++) to[i] = table[from[i]];
  return out;
}
}  // namespace

str ulaw_to_alaw(str const& codes) { return convert(codes, mu_to_a_table); }

str alaw_to_ulaw(str const& codes) { return convert(codes, a_to_mu_table); }

}  // namespace vantrel
