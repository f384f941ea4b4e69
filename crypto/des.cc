// DES (FIPS 46-3). The S-boxes and the permutation P are folded into eight
// constant tables of 64 words, so a round is eight lookups indexed by the
// 6-bit groups of (expanded half XOR subkey).
#include "crypto/des.h"

#include <array>

namespace vantrel {

namespace {

// Bit positions count from 1 at the most significant bit, as in FIPS 46-3.
// clang-format off
constexpr uint8_t initial_permutation[64] = {
    58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
    62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
    57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

constexpr uint8_t permutation_p[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23,
                                       26, 5, 18, 31, 10, 2,  8,  24, 14, 32, 27,
                                       3,  9, 19, 13, 30, 6,  22, 11, 4,  25};

constexpr uint8_t permuted_choice_1[56] = {
    57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
    35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
    46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

constexpr uint8_t permuted_choice_2[48] = {
    14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
    26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
    51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

constexpr uint8_t key_rotations[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

constexpr uint8_t sboxes[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5,  3,  8,  4,  1,  14, 8,  13, 6, 2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2,  4,  9,  1,  7,  5,  11, 3,  14, 10, 0, 6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7, 2,  13, 12, 0, 5,  10, 3,  13, 4,  7,  15, 2,
     8,  14, 12, 0,  1,  10, 6,  9,  11, 5, 0,  14, 7,  11, 10, 4,  13, 1,  5,  8,  12, 6,
     9,  3,  2,  15, 13, 8,  10, 1,  3,  15, 4, 2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6,  3,  15, 5,  1,  13, 12, 7, 11, 4, 2,  8,  13, 7,  0, 9,  3,  4,
     6,  10, 2,  8,  5,  14, 12, 11, 15, 1,  13, 6, 4,  9, 8,  15, 3,  0,  11, 1, 2,  12,
     5,  10, 14, 7,  1,  10, 13, 0,  6,  9,  8,  7, 4,  15, 14, 3,  11, 5,  2, 12},
    {7,  13, 14, 3,  0,  6,  9,  10, 1,  2,  8,  5, 11, 12, 4, 15, 13, 8,  11, 5,  6,  15,
     0,  3,  4,  7,  2,  12, 1,  10, 14, 9,  10, 6, 9,  0,  12, 11, 7,  13, 15, 1,  3,  14,
     5,  2,  8,  4,  3,  15, 0,  6,  10, 1,  13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4, 1,  7,  10, 11, 6,  8,  5,  3,  15, 13, 0, 14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5, 0,  15, 10, 3,  9,  8,  6,  4,  2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0, 14, 11, 8,  12, 7,  1,  14, 2,  13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9, 2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11, 10, 15, 4,  2,  7,  12,
     9,  5,  6,  1,  13, 14, 0,  11, 3,  8, 9,  14, 15, 5,  2,  8,  12, 3,  7,  0,  4,  10,
     1,  13, 11, 6,  4,  3,  2,  12, 9,  5, 15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0, 8,  13, 3,  12, 9,  7,  5,  10, 6, 1,  13, 0,  11, 7,  4,  9,
     1,  10, 14, 3,  5,  12, 2, 15, 8,  6,  1,  4,  11, 13, 12, 3, 7,  14, 10, 15, 6,  8,
     0,  5,  9,  2,  6,  11, 13, 8, 1,  4,  10, 7,  9,  5,  0,  15, 14, 2, 3,  12},
    {13, 2,  8, 4,  6,  15, 11, 1,  10, 9,  3, 14, 5,  0,  12, 7,  1,  15, 13, 8,  10, 3,
     7,  4,  12, 5, 6,  11, 0,  14, 9,  2,  7, 11, 4,  1,  9,  12, 14, 2,  0,  6,  10, 13,
     15, 3,  5,  8, 2,  1,  14, 7,  4,  10, 8, 13, 15, 12, 9,  0,  3,  5,  6,  11}};

// clang-format on

// Entry x of table i: P applied to the 4-bit output of S-box i for the 6-bit
// input x (row from the outer bits, column from the middle four).
constexpr std::array<std::array<uint32_t, 64>, 8> make_sp_tables() {
  std::array<std::array<uint32_t, 64>, 8> sp{};
  for (int i = 0; i < 8; ++i) {
    for (int x = 0; x < 64; ++x) {
      int row = ((x >> 4) & 2) | (x & 1);
      int column = (x >> 1) & 15;
      uint32_t s = static_cast<uint32_t>(sboxes[i][row * 16 + column]) << (28 - 4 * i);
      uint32_t p = 0;
      for (int k = 0; k < 32; ++k) {
        if (s & (uint32_t{1} << (32 - permutation_p[k]))) p |= uint32_t{1} << (31 - k);
      }
      sp[i][x] = p;
    }
  }
  return sp;
}

constexpr std::array<std::array<uint32_t, 64>, 8> sp_tables = make_sp_tables();

// Output bit k (from the top) is input bit table[k] of a `width`-bit value.
template <int out_bits>
uint64_t permute(uint64_t in, int in_bits, uint8_t const (&table)[out_bits]) {
  uint64_t out = 0;
  for (int k = 0; k < out_bits; ++k) out = (out << 1) | ((in >> (in_bits - table[k])) & 1);
  return out;
}

uint64_t final_permutation(uint64_t in) {
  uint64_t out = 0;
  for (int k = 0; k < 64; ++k) {
    if ((in >> (63 - k)) & 1) out |= uint64_t{1} << (64 - initial_permutation[k]);
  }
  return out;
}

uint32_t rotl32(uint32_t x, int n) { return n == 0 ? x : (x << n) | (x >> (32 - n)); }

// f(R, K) = P(S(E(R) XOR K)); expansion group i is bits 4i .. 4i+5 of R
// counted from 1 at the top, with bit 0 standing for bit 32.
uint32_t round_function(uint32_t r, uint8_t const (&k)[8]) {
  uint32_t f = 0;
  for (int i = 0; i < 8; ++i) {
    uint32_t group = (rotl32(r, (4 * i - 1) & 31) >> 26) & 63;
    f ^= sp_tables[i][group ^ k[i]];
  }
  return f;
}

}  // namespace

bool SymmetricCbc::set_key(str const& key, int key_length, int second) {
  if (key_length != 8 || key.length() < 8 || (second != 0 && second != 16)) return false;
  uint64_t k = 0;
  for (int i = 0; i < 8; ++i) k = (k << 8) | static_cast<uint64_t>(key[i]);
  uint64_t cd = permute(k, 64, permuted_choice_1);
  uint32_t c = static_cast<uint32_t>(cd >> 28) & 0x0FFFFFFF;
  uint32_t d = static_cast<uint32_t>(cd) & 0x0FFFFFFF;
  for (int round = 0; round < 16; ++round) {
    int s = key_rotations[round];
    c = ((c << s) | (c >> (28 - s))) & 0x0FFFFFFF;
    d = ((d << s) | (d >> (28 - s))) & 0x0FFFFFFF;
    uint64_t sub = permute((uint64_t{c} << 28) | d, 56, permuted_choice_2);
    for (int g = 0; g < 8; ++g)
      subkeys_[round][g] = static_cast<uint8_t>((sub >> (42 - 6 * g)) & 63);
  }
  keyed_ = true;
  return true;
}

void SymmetricCbc::encrypt_block(str const& input, str& output) const {
  if (!keyed_) return;
  uint64_t block = 0;
  for (int i = 0; i < 8; ++i) block = (block << 8) | static_cast<uint64_t>(input[i]);
  block = permute(block, 64, initial_permutation);
  uint32_t left = static_cast<uint32_t>(block >> 32);
  uint32_t right = static_cast<uint32_t>(block);
  for (int round = 0; round < 16; ++round) {
    uint32_t next = left ^ round_function(right, subkeys_[round]);
    left = right;
    right = next;
  }
  // The halves are swapped before the final permutation.
  block = final_permutation((uint64_t{right} << 32) | left);
  for (int i = 0; i < 8; ++i) output.set_char(i, static_cast<int>((block >> (56 - 8 * i)) & 0xFF));
}

bool des_make_key(SymmetricCbc& cipher, str const& key) {
  if (key.length() != 7) return false;
  int b[7];
  for (int i = 0; i < 7; ++i) b[i] = key[i];
  str k('\0', 8);
  k.set_char(0, b[0] & 0xFE);
  for (int i = 1; i < 7; ++i) k.set_char(i, ((b[i - 1] << (8 - i)) | (b[i] >> i)) & 0xFE);
  k.set_char(7, (b[6] << 1) & 0xFE);
  return cipher.set_key(k, 8, 16);
}

}  // namespace vantrel
