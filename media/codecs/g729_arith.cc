#include "media/codecs/g729_arith.h"

#include "media/codecs/g729_tables.h"

namespace vantrel {

int16_t g729_overflow = 0;

namespace {

// Linear interpolation between two table entries, in the table's scaling
// shifted left by 16; a is the Q15 fraction of the way to the next entry.
int32_t interpolate(int16_t const* table, int i, int a) {
  return g729_w32((static_cast<int64_t>(table[i]) << 16) -
                  2 * static_cast<int64_t>(table[i] - table[i + 1]) * a);
}

}  // namespace

int g729_norm16(int16_t v) {
  if (v == 0) return 0;
  if (v == -1) return 15;
  int n = 0;
  int x = v < 0 ? ~v : v;
  while (x < 16384) {
    x <<= 1;
    n++;
  }
  return n;
}

int g729_norm32(int32_t v) {
  if (v == 0) return 0;
  if (v == -1) return 31;
  int n = 0;
  int64_t x = v < 0 ? ~static_cast<int64_t>(v) : v;
  while (x < (int64_t{1} << 30)) {
    x <<= 1;
    n++;
  }
  return n;
}

int16_t g729_shr16(int16_t v, int n) {
  if (n >= 0) return static_cast<int16_t>(n >= 15 ? (v < 0 ? -1 : 0) : v >> n);
  int const left = -n;
  int64_t const r =
      left >= 16 ? (v == 0 ? 0 : (v < 0 ? INT64_MIN : INT64_MAX)) : static_cast<int64_t>(v) << left;
  if (r > 32767) {
    g729_overflow = 1;
    return 32767;
  }
  if (r < -32768) {
    g729_overflow = 1;
    return -32768;
  }
  return static_cast<int16_t>(r);
}

int32_t g729_shr32(int32_t v, int n) {
  if (n >= 0) return n >= 31 ? (v < 0 ? -1 : 0) : v >> n;
  int const left = -n;
  int64_t const r =
      left >= 32 ? (v == 0 ? 0 : (v < 0 ? INT64_MIN : INT64_MAX)) : static_cast<int64_t>(v) << left;
  if (r > INT32_MAX) {
    g729_overflow = 1;
    return INT32_MAX;
  }
  if (r < INT32_MIN) {
    g729_overflow = 1;
    return INT32_MIN;
  }
  return static_cast<int32_t>(r);
}

int32_t g729_shr32_r(int32_t v, int n) {
  if (n <= 0) return g729_shr32(v, n);
  if (n > 31) return 0;
  return g729_w32((static_cast<int64_t>(v) + (int64_t{1} << (n - 1))) >> n);
}

int16_t g729_div(int16_t num, int16_t den) {
  if (num <= 0 || den <= 0) return 0;
  if (num >= den) return 32767;
  return static_cast<int16_t>((static_cast<int32_t>(num) << 15) / den);
}

void g729_log2(int32_t v, int16_t& exponent, int16_t& fraction) {
  if (v <= 0) {
    exponent = 0;
    fraction = 0;
    return;
  }
  int const n = g729_norm32(v);
  int32_t const x = v << n;  // 2^30 .. 2^31-1
  exponent = static_cast<int16_t>(30 - n);
  int const i = (x >> 25) - 32;      // table position, 0..31
  int const a = (x >> 10) & 0x7FFF;  // interpolation fraction, Q15
  int32_t const y = interpolate(g729_log2_table, i, a);
  fraction = static_cast<int16_t>(y >> 16);
}

int32_t g729_pow2(int exponent, int fraction) {
  int32_t const x = fraction << 6;  // fraction x 64, as the doubled product by 32
  int const i = x >> 16;            // 0..31
  int const a = (x >> 1) & 0x7FFF;
  int32_t const y = interpolate(g729_pow2_table, i, a);
  return g729_shr32_r(y, 30 - exponent);
}

int32_t g729_inv_sqrt(int32_t v) {
  if (v <= 0) return 0x3FFFFFFF;
  int const n = g729_norm32(v);
  int32_t x = v << n;
  int exp = 30 - n;
  if ((exp & 1) == 0) x >>= 1;
  exp = (exp >> 1) + 1;
  int const i = (x >> 25) - 16;  // 0..47
  int const a = (x >> 10) & 0x7FFF;
  int32_t const y = interpolate(g729_inv_sqrt_table, i, a);
  return y >> exp;
}

}  // namespace vantrel
