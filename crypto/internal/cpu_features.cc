#include "crypto/internal/cpu_features.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace vantrel::cpu_features {

namespace {

struct features {
  bool aes = false;
  bool pclmul = false;
  bool sha = false;
  bool avx512_ifma = false;
};

features read_features() {
  features f;
#if defined(__x86_64__) || defined(__i386__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d)) {
    bool sse2 = d & (1u << 26);
    bool ssse3 = c & (1u << 9);
    bool sse41 = c & (1u << 19);
    f.aes = sse2 && (c & (1u << 25));
    f.pclmul = f.aes && ssse3 && sse41 && (c & (1u << 1));
    bool osxsave = c & (1u << 27);
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d)) {
      f.sha = ssse3 && sse41 && (b & (1u << 29));
      bool avx512f = b & (1u << 16);
      bool ifma = b & (1u << 21);
      if (osxsave && avx512f && ifma) {
        // XCR0: the SSE, AVX, opmask and both upper ZMM states are enabled.
        unsigned lo = 0, hi = 0;
        __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        f.avx512_ifma = (lo & 0xE6) == 0xE6;
      }
    }
  }
#endif
  return f;
}

features const& get() {
  static features const f = read_features();
  return f;
}

}  // namespace

bool has_aes() { return get().aes; }

bool has_pclmul() { return get().pclmul; }

bool has_sha() { return get().sha; }

bool has_avx512_ifma() { return get().avx512_ifma; }

}  // namespace vantrel::cpu_features
