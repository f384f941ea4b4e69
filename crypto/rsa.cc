// RSA with the Chinese-remainder form for private keys and base blinding
// for every private operation.
#include "crypto/rsa.h"

#include "foundation/random.h"

namespace vantrel {

namespace {

// c^d mod n, by the Chinese-remainder form when the key has it. The
// exponents are secret: the exponentiations run with fixed windows.
vint private_core(rsa_keypair const& key, vint const& c) {
  if (!key.dp.empty() && !key.dq.empty() && !key.p.empty() && !key.q.empty()) {
    vint m1, m2;
    vint::power_mod_pair(c, key.dp, key.p, key.dq, key.q, m1, m2);
    return (m1 * key.crt_p + m2 * key.crt_q) % key.n;
  }
  return vint::power_mod_secret(c, key.d, key.n);
}

// c^d mod n with blinding: c is multiplied by r^e for a random r prime to n
// and the result by r^-1, so the exponentiation never runs on the caller's
// value. Without a public exponent the operation runs unblinded.
vint blinded_private(rsa_keypair const& key, vint const& data) {
  vint c = data % key.n;
  if (key.e.empty()) return private_core(key, c);
  int length = (key.n.num_bits() + 7) / 8;
  for (int attempt = 0; attempt < 8; ++attempt) {
    str bytes('\0', length);
    random_fill(bytes.get_buffer(), static_cast<size_t>(length));
    vint r = vint(bytes) % key.n;
    if (r <= vint_one) continue;
    vint r_inverse = vint::inverse(r, key.n);
    if (r_inverse.empty()) continue;
    r_inverse = r_inverse % key.n;
    vint blinded = c * vint::power_mod(r, key.e, key.n) % key.n;
    return private_core(key, blinded) * r_inverse % key.n;
  }
  return private_core(key, c);
}

// A modulus the operations accept, with an exponent no longer than it.
bool usable(vint const& n, vint const& exponent) {
  return !n.empty() && n.num_bits() <= rsa_max_modulus_bits && exponent.num_bits() <= n.num_bits();
}

}  // namespace

void rsa_set_public_key(rsa_keypair& key, str const& e, str const& n) {
  key.e = vint(e);
  key.n = vint(n);
}

void rsa_set_private_key(rsa_keypair& key, str const& d, str const& e, str const& n, str const& p,
                         str const& q) {
  key.d = vint(d);
  key.e = vint(e);
  key.n = vint(n);
  key.p = vint(p);
  key.q = vint(q);
  if (key.p.empty() || key.q.empty() || key.n.empty()) return;
  key.dp = key.d % (key.p - vint_one);
  key.dq = key.d % (key.q - vint_one);
  key.crt_p = vint::inverse(key.q, key.p) * key.q % key.n;
  key.crt_q = vint::inverse(key.p, key.q) * key.p % key.n;
}

str rsa_public(rsa_keypair const& key, str const& data) {
  if (!usable(key.n, key.e)) return str();
  return vint::power_mod(vint(data), key.e, key.n).to_bytes(data.length());
}

str rsa_private(rsa_keypair const& key, str const& data) {
  if (!usable(key.n, key.d) || !usable(key.n, key.e)) return str();
  return blinded_private(key, vint(data)).to_bytes(0);
}

str rsa_verify(str const& e, str const& n, str const& signature) {
  vint modulus(n);
  vint exponent(e);
  if (signature.empty() || !usable(modulus, exponent)) return str();
  return vint::power_mod(vint(signature), exponent, modulus).to_bytes(0);
}

str rsa_sign(rsa_keypair const& key, str const& data) {
  int k = (key.n.num_bits() + 7) / 8;
  if (!usable(key.n, key.d) || !usable(key.n, key.e) || data.length() > k - 3) return str();
  // RFC 2313 section 8.1: 00 01 FF..FF 00 data, as long as the modulus.
  str block = str(static_cast<char>(0), 1) + str(static_cast<char>(1), 1) +
              str(static_cast<char>(0xFF), k - 3 - data.length()) + str(static_cast<char>(0), 1) +
              data;
  return blinded_private(key, vint(block)).to_bytes(k);
}

}  // namespace vantrel
