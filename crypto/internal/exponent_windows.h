#pragma once
// The window methods of modular exponentiation, written once over an
// arithmetic "engine" in Montgomery form. An engine offers:
//   size_t width() const            words per element
//   void one(word* out)             1 in Montgomery form
//   void base(word* out)            the base in Montgomery form
//   void mul(word* r, word const* a, word const* b)   (r may alias a or b)
//   void sqr(word* r, word const* a)
//   bool bit(size_t i) const        exponent bit (public exponents only)
//   void select(word* out, word const* table, int entries, size_t pos, int width)
//     the table entry (or entries, for an engine running two exponentiations
//     side by side) named by the exponent window at `pos`, reading every
//     entry so that the memory touched does not depend on the exponent.
// Stateless; any thread.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantrel::exponent_windows {

// Window width for a fixed-window exponentiation over `bits` exponent bits:
// the one that needs the fewest multiplications, table included.
inline int fixed_width(size_t bits) {
  return bits > 1536 ? 6 : bits > 256 ? 5 : bits > 64 ? 4 : bits > 16 ? 3 : 1;
}

// Bits [pos, pos + width) of the little-endian limb array `e` (n limbs),
// zero past its end.
inline unsigned window_at(uint64_t const* e, size_t n, size_t pos, int width) {
  size_t limb = pos / 64, shift = pos % 64;
  if (limb >= n) return 0;
  uint64_t v = e[limb] >> shift;
  if (shift + width > 64 && limb + 1 < n) v |= e[limb + 1] << (64 - shift);
  return static_cast<unsigned>(v & ((uint64_t{1} << width) - 1));
}

// Fixed windows from the top: `bits` rounded up to whole windows; every
// window costs `width` squarings and one multiplication by a table entry,
// whatever its value. The result (in Montgomery form) is written to
// `result` (width() words).
template <class engine, class word>
void power_fixed(engine& e, size_t bits, word* result) {
  int width = fixed_width(bits);
  int entries = 1 << width;
  size_t w = e.width();
  std::vector<word> table(static_cast<size_t>(entries) * w);
  e.one(table.data());
  e.base(table.data() + w);
  for (int i = 2; i < entries; ++i) {
    word* out = table.data() + static_cast<size_t>(i) * w;
    if (i % 2 == 0) {
      e.sqr(out, table.data() + static_cast<size_t>(i / 2) * w);
    } else {
      e.mul(out, table.data() + static_cast<size_t>(i - 1) * w, table.data() + w);
    }
  }
  size_t top = (bits + width - 1) / width * width;
  std::vector<word> factor(w);
  e.select(result, table.data(), entries, top - width, width);
  for (size_t pos = top - width; pos >= static_cast<size_t>(width);) {
    pos -= width;
    for (int s = 0; s < width; ++s) e.sqr(result, result);
    e.select(factor.data(), table.data(), entries, pos, width);
    e.mul(result, result, factor.data());
  }
}

// Sliding windows for public exponents: a table of the odd powers, and
// runs of zero bits cost squarings only.
template <class engine, class word>
void power_sliding(engine& e, size_t bits, word* result) {
  int width = bits > 512 ? 5 : bits > 128 ? 4 : bits > 24 ? 3 : 1;
  size_t w = e.width();
  int odd_entries = 1 << (width - 1);
  std::vector<word> table(static_cast<size_t>(odd_entries) * w), square(w);
  e.base(table.data());
  if (odd_entries > 1) {
    e.sqr(square.data(), table.data());
    for (int i = 1; i < odd_entries; ++i) {
      e.mul(table.data() + static_cast<size_t>(i) * w,
            table.data() + static_cast<size_t>(i - 1) * w, square.data());
    }
  }
  bool started = false;
  long i = static_cast<long>(bits) - 1;
  while (i >= 0) {
    if (!e.bit(static_cast<size_t>(i))) {
      if (started) e.sqr(result, result);
      --i;
      continue;
    }
    // The longest window of at most `width` bits from bit i down that ends
    // in a set bit.
    long low = i - width + 1 < 0 ? 0 : i - width + 1;
    while (!e.bit(static_cast<size_t>(low))) ++low;
    unsigned value = 0;
    for (long b = i; b >= low; --b) value = (value << 1) | (e.bit(static_cast<size_t>(b)) ? 1 : 0);
    word const* entry = table.data() + static_cast<size_t>(value / 2) * w;
    if (started) {
      for (long s = 0; s < i - low + 1; ++s) e.sqr(result, result);
      e.mul(result, result, entry);
    } else {
      for (size_t k = 0; k < w; ++k) result[k] = entry[k];
      started = true;
    }
    i = low - 1;
  }
  if (!started) e.one(result);
}

}  // namespace vantrel::exponent_windows
