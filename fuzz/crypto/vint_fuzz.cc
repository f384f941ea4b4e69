// Big-integer arithmetic checked against its own identities: division and
// remainder recombine, shifts and sums undo, inverses multiply to one, and
// modular exponentiation (Montgomery for odd moduli, on the multiply-add
// instructions or on 64-bit limbs as the input's first byte chooses;
// Barrett for even ones), with public and secret exponents and two at once,
// agrees with plain square-and-multiply. Also feeds rsa_verify raw input.
#include <cstddef>
#include <cstdint>

#include "crypto/bigint.h"
#include "crypto/internal/montgomery.h"
#include "crypto/rsa.h"

using vantrel::str;
using vantrel::vint;
using vantrel::vint_one;

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > 4096) return 0;
  // Byte 0 and 1 cut the rest into three numbers.
  size_t rest = size - 2;
  size_t a_len = data[0] % (rest + 1);
  size_t b_len = data[1] % (rest - a_len + 1);
  str a_bytes(data + 2, static_cast<int>(a_len));
  str b_bytes(data + 2 + a_len, static_cast<int>(b_len));
  str c_bytes(data + 2 + a_len + b_len, static_cast<int>(rest - a_len - b_len));
  vint a(a_bytes), b(b_bytes), c(c_bytes);
  vantrel::montgomery::set_instructions_allowed((data[0] & 0x80) != 0);

  vint q = a / b, r = a % b;
  if (b.empty()) {
    check(q.empty() && r.empty());
  } else {
    check(q * b + r == a);
    check(r < b);
    check((a * b) / b == a);
  }
  check((a + b) - b == a);
  int s = data[0] % 97;
  check(((a << s) >> s) == a);
  check(vint(a.to_bytes(0)) == a);

  if (b > vint_one) {
    vint x = vint::inverse(a, b);
    if (!x.empty()) {
      vint reduced = x % b;
      if (reduced.negative) reduced = reduced + b;
      check((reduced * a) % b == vint_one);
    }
  }

  // A short exponent keeps the reference loop quick.
  vint e(c_bytes.leftstr(2));
  if (!b.empty() && b.num_bits() <= 2048) {
    vint expected = vint_one % b;
    for (int i = e.num_bits() - 1; i >= 0; --i) {
      expected = expected * expected % b;
      if (e.bit(i)) expected = expected * a % b;
    }
    if (e.empty()) expected = vint_one;
    check(vint::power_mod(a, e, b) == expected);
    check(vint::power_mod_secret(a, e, b) == expected);
    // Side by side with the same modulus, and with c's odd part as the
    // second modulus.
    vint m2 = c.odd() ? c : c + vint_one;
    if (m2.num_bits() <= 2048) {
      vint first, second;
      vint::power_mod_pair(a, e, b, e, m2, first, second);
      check(first == expected);
      check(second == vint::power_mod(a, e, m2));
    }
  }

  if (b.num_bits() <= 2048) (void)vantrel::rsa_verify(c_bytes.leftstr(3), b_bytes, a_bytes);
  return 0;
}
