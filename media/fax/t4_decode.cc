#include "media/fax/t4_decode.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace vantrel {

namespace {

// ITU-T T.4 Table 2: terminating codes, white runs 0 to 63.
std::vector<t4_run_code> const white_terminating = {
    {0, "00110101"},  {1, "000111"},    {2, "0111"},      {3, "1000"},      {4, "1011"},
    {5, "1100"},      {6, "1110"},      {7, "1111"},      {8, "10011"},     {9, "10100"},
    {10, "00111"},    {11, "01000"},    {12, "001000"},   {13, "000011"},   {14, "110100"},
    {15, "110101"},   {16, "101010"},   {17, "101011"},   {18, "0100111"},  {19, "0001100"},
    {20, "0001000"},  {21, "0010111"},  {22, "0000011"},  {23, "0000100"},  {24, "0101000"},
    {25, "0101011"},  {26, "0010011"},  {27, "0100100"},  {28, "0011000"},  {29, "00000010"},
    {30, "00000011"}, {31, "00011010"}, {32, "00011011"}, {33, "00010010"}, {34, "00010011"},
    {35, "00010100"}, {36, "00010101"}, {37, "00010110"}, {38, "00010111"}, {39, "00101000"},
    {40, "00101001"}, {41, "00101010"}, {42, "00101011"}, {43, "00101100"}, {44, "00101101"},
    {45, "00000100"}, {46, "00000101"}, {47, "00001010"}, {48, "00001011"}, {49, "01010010"},
    {50, "01010011"}, {51, "01010100"}, {52, "01010101"}, {53, "00100100"}, {54, "00100101"},
    {55, "01011000"}, {56, "01011001"}, {57, "01011010"}, {58, "01011011"}, {59, "01001010"},
    {60, "01001011"}, {61, "00110010"}, {62, "00110011"}, {63, "00110100"},
};

// ITU-T T.4 Table 2: terminating codes, black runs 0 to 63.
std::vector<t4_run_code> const black_terminating = {
    {0, "0000110111"},    {1, "010"},           {2, "11"},            {3, "10"},
    {4, "011"},           {5, "0011"},          {6, "0010"},          {7, "00011"},
    {8, "000101"},        {9, "000100"},        {10, "0000100"},      {11, "0000101"},
    {12, "0000111"},      {13, "00000100"},     {14, "00000111"},     {15, "000011000"},
    {16, "0000010111"},   {17, "0000011000"},   {18, "0000001000"},   {19, "00001100111"},
    {20, "00001101000"},  {21, "00001101100"},  {22, "00000110111"},  {23, "00000101000"},
    {24, "00000010111"},  {25, "00000011000"},  {26, "000011001010"}, {27, "000011001011"},
    {28, "000011001100"}, {29, "000011001101"}, {30, "000001101000"}, {31, "000001101001"},
    {32, "000001101010"}, {33, "000001101011"}, {34, "000011010010"}, {35, "000011010011"},
    {36, "000011010100"}, {37, "000011010101"}, {38, "000011010110"}, {39, "000011010111"},
    {40, "000001101100"}, {41, "000001101101"}, {42, "000011011010"}, {43, "000011011011"},
    {44, "000001010100"}, {45, "000001010101"}, {46, "000001010110"}, {47, "000001010111"},
    {48, "000001100100"}, {49, "000001100101"}, {50, "000001010010"}, {51, "000001010011"},
    {52, "000000100100"}, {53, "000000110111"}, {54, "000000111000"}, {55, "000000100111"},
    {56, "000000101000"}, {57, "000001011000"}, {58, "000001011001"}, {59, "000000101011"},
    {60, "000000101100"}, {61, "000001011010"}, {62, "000001100110"}, {63, "000001100111"},
};

// ITU-T T.4 Table 3: extended makeup codes, the same for both colours.
#define VANTREL_T4_EXTENDED_MAKEUP                                                        \
  {1792, "00000001000"}, {1856, "00000001100"}, {1920, "00000001101"},                    \
      {1984, "000000010010"}, {2048, "000000010011"}, {2112, "000000010100"},             \
      {2176, "000000010101"}, {2240, "000000010110"}, {2304, "000000010111"},             \
      {2368, "000000011100"}, {2432, "000000011101"}, {2496, "000000011110"}, {           \
    2560, "000000011111"                                                                  \
  }

// ITU-T T.4 Table 3: makeup codes, white runs 64 to 1728.
std::vector<t4_run_code> const white_makeup = {
    {64, "11011"},       {128, "10010"},      {192, "010111"},     {256, "0110111"},
    {320, "00110110"},   {384, "00110111"},   {448, "01100100"},   {512, "01100101"},
    {576, "01101000"},   {640, "01100111"},   {704, "011001100"},  {768, "011001101"},
    {832, "011010010"},  {896, "011010011"},  {960, "011010100"},  {1024, "011010101"},
    {1088, "011010110"}, {1152, "011010111"}, {1216, "011011000"}, {1280, "011011001"},
    {1344, "011011010"}, {1408, "011011011"}, {1472, "010011000"}, {1536, "010011001"},
    {1600, "010011010"}, {1664, "011000"},    {1728, "010011011"}, VANTREL_T4_EXTENDED_MAKEUP,
};

// ITU-T T.4 Table 3: makeup codes, black runs 64 to 1728.
std::vector<t4_run_code> const black_makeup = {
    {64, "0000001111"},      {128, "000011001000"},   {192, "000011001001"},
    {256, "000001011011"},   {320, "000000110011"},   {384, "000000110100"},
    {448, "000000110101"},   {512, "0000001101100"},  {576, "0000001101101"},
    {640, "0000001001010"},  {704, "0000001001011"},  {768, "0000001001100"},
    {832, "0000001001101"},  {896, "0000001110010"},  {960, "0000001110011"},
    {1024, "0000001110100"}, {1088, "0000001110101"}, {1152, "0000001110110"},
    {1216, "0000001110111"}, {1280, "0000001010010"}, {1344, "0000001010011"},
    {1408, "0000001010100"}, {1472, "0000001010101"}, {1536, "0000001011010"},
    {1600, "0000001011011"}, {1664, "0000001100100"}, {1728, "0000001100101"},
    VANTREL_T4_EXTENDED_MAKEUP,
};

#undef VANTREL_T4_EXTENDED_MAKEUP

// Lookup by the next 13 bits (the longest code): run and code length, or
// length 0 where no code starts.
constexpr int lookup_bits = 13;
struct run_entry {
  int16_t run = -1;
  int8_t length = 0;
};
using run_table = std::array<run_entry, 1 << lookup_bits>;

void add_codes(run_table& table, std::vector<t4_run_code> const& codes) {
  for (t4_run_code const& c : codes) {
    int const length = static_cast<int>(std::strlen(c.bits));
    int prefix = 0;
    for (int i = 0; i < length; i++) prefix = (prefix << 1) | (c.bits[i] == '1');
    int const free_bits = lookup_bits - length;
    for (int rest = 0; rest < (1 << free_bits); rest++) {
      run_entry& e = table[(prefix << free_bits) | rest];
      e.run = static_cast<int16_t>(c.run);
      e.length = static_cast<int8_t>(length);
    }
  }
}

struct run_tables {
  run_table colour[2];
  run_tables() {
    add_codes(colour[0], white_terminating);
    add_codes(colour[0], white_makeup);
    add_codes(colour[1], black_terminating);
    add_codes(colour[1], black_makeup);
  }
};

run_tables const& tables() {
  static run_tables const t;
  return t;
}

// The next 13 bits from `pos` of the line packed high bit first (with
// three zero bytes after its end), zeros past the end.
inline int peek_bits(uint8_t const* packed, int pos) {
  uint8_t const* p = packed + (pos >> 3);
  uint32_t const window = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
  return static_cast<int>((window >> (11 - (pos & 7))) & ((1u << lookup_bits) - 1));
}

// One run of `colour`: makeup codes, then the terminating code. The length,
// or -1 when a code does not decode (or runs past the bits) or the run
// passes `limit`.
int decode_run(uint8_t const* packed, int n, int& pos, int colour, int limit) {
  run_table const& table = tables().colour[colour];
  int total = 0;
  for (;;) {
    run_entry const e = table[peek_bits(packed, pos)];
    if (e.length == 0 || pos + e.length > n) return -1;
    pos += e.length;
    total += e.run;
    if (e.run < 64) return total;
    if (total > limit) return -1;
  }
}

inline uint8_t pixel_of(int colour) { return colour == 0 ? 1 : 0; }

}  // namespace

std::vector<t4_run_code> const& t4_terminating_codes(int colour) {
  return colour == 0 ? white_terminating : black_terminating;
}

std::vector<t4_run_code> const& t4_makeup_codes(int colour) {
  return colour == 0 ? white_makeup : black_makeup;
}

void t4_line_decoder::start(int width) {
  width_ = width;
  reference_line_.assign(width, 1);
  current_line_.assign(width, 1);
}

void t4_line_decoder::free() {
  width_ = 0;
  std::vector<uint8_t>().swap(reference_line_);
  std::vector<uint8_t>().swap(current_line_);
}

int t4_line_decoder::decode(uint8_t const* bits, int n, int k, int& covered) {
  covered = 0;
  if (width_ <= 0 || n <= 0) return 0;
  packed_.assign(static_cast<size_t>((n + 7) / 8 + 3), 0);
  for (int i = 0; i < n; i++) packed_[i >> 3] |= static_cast<uint8_t>(bits[i] << (7 - (i & 7)));
  if (k == 0) return decode_mh(n, 0, covered);
  if (bits[0] == 1) return decode_mh(n, 1, covered);
  return decode_mr(bits, n, 1, covered);
}

int t4_line_decoder::decode_mh(int n, int pos, int& covered) {
  int a0 = 0;
  int colour = 0;
  while (a0 < width_) {
    int const run = decode_run(packed_.data(), n, pos, colour, width_);
    if (run < 0) break;
    int const end = a0 + run;
    std::fill(reference_line_.begin() + a0, reference_line_.begin() + std::min(end, width_),
              pixel_of(colour));
    a0 = end;
    colour ^= 1;
  }
  covered = a0;
  return pos;
}

int t4_line_decoder::decode_mr(uint8_t const* bits, int n, int pos, int& covered) {
  std::vector<uint8_t> const& ref = reference_line_;
  // A changing element: a pixel whose colour differs from the one before it
  // (an imaginary white pixel stands before the line).
  auto changes_at = [&](int i) { return ref[i] != (i == 0 ? 1 : ref[i - 1]); };
  int a0 = -1;
  int colour = 0;
  auto fill = [&](int from, int to, int c) {
    std::fill(current_line_.begin() + std::max(from, 0), current_line_.begin() + to, pixel_of(c));
  };
  while (a0 < width_) {
    int const start = std::max(a0, 0);
    // b1: the first changing element right of a0 whose colour is the
    // opposite of a0's; b2: the next changing element after b1.
    int b1 = a0 + 1;
    while (b1 < width_ && !(changes_at(b1) && ref[b1] == pixel_of(colour ^ 1))) b1++;
    int b2 = b1 + 1;
    while (b2 < width_ && !changes_at(b2)) b2++;
    b1 = std::min(b1, width_);
    b2 = std::min(b2, width_);

    // Mode codes (T.4 Table 4).
    int zeros = 0;
    while (pos + zeros < n && bits[pos + zeros] == 0 && zeros < 7) zeros++;
    if (pos + zeros >= n) break;
    int delta = 0;
    bool vertical = true;
    if (zeros == 0) {  // 1: V0
      pos += 1;
    } else if (zeros == 1) {  // 01x: VR1 (011) or VL1 (010)
      if (pos + 2 >= n) break;
      delta = bits[pos + 2] ? 1 : -1;
      pos += 3;
    } else if (zeros == 2) {  // 001: horizontal
      pos += 3;
      vertical = false;
      int const r1 = decode_run(packed_.data(), n, pos, colour, width_);
      if (r1 < 0) break;
      int const r2 = decode_run(packed_.data(), n, pos, colour ^ 1, width_);
      if (r2 < 0) break;
      int const a1 = start + r1;
      int const a2 = a1 + r2;
      if (a2 > width_) {
        a0 = a2;
        break;
      }
      fill(start, a1, colour);
      fill(a1, a2, colour ^ 1);
      a0 = a2;
    } else if (zeros == 3) {  // 0001: pass
      pos += 4;
      vertical = false;
      fill(start, b2, colour);
      a0 = b2;
    } else if (zeros == 4) {  // 00001x: VR2 (000011) or VL2 (000010)
      if (pos + 5 >= n) break;
      delta = bits[pos + 5] ? 2 : -2;
      pos += 6;
    } else if (zeros == 5) {  // 000001x: VR3 (0000011) or VL3 (0000010)
      if (pos + 6 >= n) break;
      delta = bits[pos + 6] ? 3 : -3;
      pos += 7;
    } else {
      break;  // extension codes and EOL: not a code of a line
    }
    if (vertical) {
      int const a1 = b1 + delta;
      if (a1 < start || a1 > width_) break;
      fill(start, a1, colour);
      a0 = a1;
      colour ^= 1;
    }
  }
  covered = std::max(a0, 0);
  if (covered == width_) reference_line_ = current_line_;
  return pos;
}

}  // namespace vantrel
