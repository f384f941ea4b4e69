// RSA key generation (random primes by sieve and Miller-Rabin, FIPS 186-4
// appendix C.3) and a self-signed X.509 v3 certificate (RFC 5280).
#include "crypto/self_signed.h"

#include <time.h>

#include <vector>

#include "crypto/digest.h"
#include "crypto/rsa_signature.h"
#include "crypto/x509.h"
#include "foundation/encoding.h"
#include "foundation/format.h"
#include "foundation/random.h"

namespace vantrel {

namespace {

std::vector<int> const& small_primes() {
  static std::vector<int> const primes = [] {
    std::vector<int> p;
    for (int n = 3; n < 17864; n += 2) {
      bool prime = true;
      for (int d : p) {
        if (d * d > n) break;
        if (n % d == 0) {
          prime = false;
          break;
        }
      }
      if (prime) p.push_back(n);
    }
    return p;
  }();
  return primes;
}

// Miller-Rabin with `rounds` random bases.
bool probably_prime(vint const& n, int rounds) {
  vint const one(1);
  vint const n1 = n - one;
  vint d = n1;
  int s = 0;
  while (d.even()) {
    d = d >> 1;
    ++s;
  }
  int const bytes = (n.num_bits() + 7) / 8;
  for (int round = 0; round < rounds; ++round) {
    vint a = round == 0 ? vint(2) : vint(random_bytes(bytes - 1)) + vint(2);
    vint x = vint::power_mod(a, d, n);
    if (x == one || x == n1) continue;
    bool witness = true;
    for (int i = 1; i < s && witness; ++i) {
      x = (x * x) % n;
      if (x == n1) witness = false;
    }
    if (witness) return false;
  }
  return true;
}

// A prime of exactly `bits` bits whose top two bits are set (so that two of
// them make a modulus of twice the size) and with p - 1 prime to e.
vint random_prime(int bits, vint const& e) {
  std::vector<int> const& primes = small_primes();
  for (;;) {
    str bytes = random_bytes(bits / 8);
    bytes.set_char(0, bytes[0] | 0xC0);
    bytes.set_char(bytes.length() - 1, bytes[bytes.length() - 1] | 1);
    vint const base(bytes);
    std::vector<int> residues(primes.size());
    for (size_t i = 0; i < primes.size(); ++i) residues[i] = (base % vint(primes[i])).to_int();
    for (int delta = 0; delta < 1 << 16; delta += 2) {
      bool divisible = false;
      for (size_t i = 0; i < primes.size() && !divisible; ++i)
        divisible = (residues[i] + delta) % primes[i] == 0;
      if (divisible) continue;
      vint const candidate = base + vint(delta);
      if (candidate.num_bits() != bits) break;
      if (!((candidate - vint(1)) % e == vint(0)) && probably_prime(candidate, 16)) return candidate;
    }
  }
}

// DER INTEGER of a non-negative number given as big-endian bytes.
str der_integer(str const& bytes) {
  int i = 0;
  while (i + 1 < bytes.length() && bytes[i] == 0) ++i;
  str v = bytes.midstr(i);
  if (v.empty()) v = str("\x00", 1);
  if (v[0] & 0x80) v = str("\x00", 1) + v;
  return der_wrap(0x02, v);
}

str der_integer(vint const& v) { return der_integer(v.to_bytes(1)); }

str der_sequence(str const& content) { return der_wrap(0x30, content); }

str pem(char const* label, str const& der) {
  str out = str_format("-----BEGIN %S-----\n", str::arg_cstr(label));
  str const b64 = base64_encode(der, 0);
  for (int i = 0; i < b64.length(); i += 64) {
    out += b64.midstr(i, 64);
    out += "\n";
  }
  out += str_format("-----END %S-----\n", str::arg_cstr(label));
  return out;
}

// UTCTime through 2049, GeneralizedTime after (RFC 5280 4.1.2.5).
str der_time(int64_t t) {
  time_t const seconds = static_cast<time_t>(t);
  struct tm u {};
  gmtime_r(&seconds, &u);
  int const year = u.tm_year + 1900;
  if (year < 2050) {
    return der_wrap(0x17, str_format("%02d%02d%02d%02d%02d%02dZ", str::arg_int(year % 100),
                                     str::arg_int(u.tm_mon + 1), str::arg_int(u.tm_mday),
                                     str::arg_int(u.tm_hour), str::arg_int(u.tm_min),
                                     str::arg_int(u.tm_sec)));
  }
  return der_wrap(0x18, str_format("%04d%02d%02d%02d%02d%02dZ", str::arg_int(year),
                                   str::arg_int(u.tm_mon + 1), str::arg_int(u.tm_mday),
                                   str::arg_int(u.tm_hour), str::arg_int(u.tm_min),
                                   str::arg_int(u.tm_sec)));
}

str oid(char const* bytes, int n) { return der_wrap(0x06, str(bytes, n)); }

str extension_der(str const& id, bool critical, str const& value) {
  str content = id;
  if (critical) content += str("\x01\x01\xff", 3);
  content += der_wrap(0x04, value);
  return der_sequence(content);
}

}  // namespace

bool rsa_generate_key(int bits, rsa_keypair& key) {
  if (bits < 1024 || bits % 16 != 0) return false;
  vint const e(65537);
  for (;;) {
    vint p = random_prime(bits / 2, e);
    vint q = random_prime(bits / 2, e);
    if (p == q) continue;
    if (p < q) std::swap(p, q);
    vint const n = p * q;
    if (n.num_bits() != bits) continue;
    vint const phi = (p - vint(1)) * (q - vint(1));
    vint d = vint::inverse(e, phi) % phi;
    if (d.negative) d = d + phi;
    rsa_set_private_key(key, d.to_bytes(1), e.to_bytes(1), n.to_bytes(1), p.to_bytes(1),
                        q.to_bytes(1));
    return true;
  }
}

str rsa_private_key_pem(rsa_keypair const& key) {
  vint const one(1);
  vint const dp = key.d % (key.p - one);
  vint const dq = key.d % (key.q - one);
  vint qinv = vint::inverse(key.q, key.p);
  if (qinv.negative) qinv = qinv + key.p;
  str const body = der_integer(vint(0)) + der_integer(key.n) + der_integer(key.e) +
                   der_integer(key.d) + der_integer(key.p) + der_integer(key.q) +
                   der_integer(dp) + der_integer(dq) + der_integer(qinv);
  return pem("RSA PRIVATE KEY", der_sequence(body));
}

str self_signed_certificate_pem(rsa_keypair const& key, str_list const& dns_names,
                                str_list const& addresses, int64_t now, int days) {
  if (key.n.empty() || dns_names.empty()) return str();
  str const sha256_rsa = der_sequence(oid("\x2a\x86\x48\x86\xf7\x0d\x01\x01\x0b", 9) + str("\x05\x00", 2));
  str const cn = dns_names.front();
  str const name = der_sequence(der_wrap(
      0x31, der_sequence(oid("\x55\x04\x03", 3) + der_wrap(0x0c, cn))));
  str serial = random_bytes(16);
  serial.set_char(0, (serial[0] & 0x7f) | 0x01);
  str const rsa_key = der_sequence(der_integer(key.n) + der_integer(key.e));
  str const spki = der_sequence(
      der_sequence(oid("\x2a\x86\x48\x86\xf7\x0d\x01\x01\x01", 9) + str("\x05\x00", 2)) +
      der_wrap(0x03, str("\x00", 1) + rsa_key));
  str alt;
  for (str const& dns : dns_names) alt += der_wrap(0x82, dns);
  for (str const& address : addresses) {
    if (address.length() == 4 || address.length() == 16) alt += der_wrap(0x87, address);
  }
  str const extensions =
      extension_der(oid("\x55\x1d\x11", 3), false, der_sequence(alt)) +
      extension_der(oid("\x55\x1d\x13", 3), true, der_sequence(str())) +
      // digitalSignature and keyEncipherment
      extension_der(oid("\x55\x1d\x0f", 3), true, der_wrap(0x03, str("\x05\xa0", 2))) +
      // serverAuth, clientAuth
      extension_der(oid("\x55\x1d\x25", 3), false,
                    der_sequence(oid("\x2b\x06\x01\x05\x05\x07\x03\x01", 8) +
                                 oid("\x2b\x06\x01\x05\x05\x07\x03\x02", 8)));
  str const tbs = der_sequence(
      der_wrap(0xa0, der_integer(str("\x02", 1))) + der_integer(serial) + sha256_rsa + name +
      der_sequence(der_time(now - 86400) + der_time(now + int64_t{86400} * days)) + name + spki +
      der_wrap(0xa3, der_sequence(extensions)));
  str const signature = rsa_pkcs1_sign_digest(key, hash_kind::sha256, sha256_raw(tbs));
  if (signature.empty()) return str();
  str const certificate_der =
      der_sequence(tbs + sha256_rsa + der_wrap(0x03, str("\x00", 1) + signature));
  return pem("CERTIFICATE", certificate_der);
}

}  // namespace vantrel
