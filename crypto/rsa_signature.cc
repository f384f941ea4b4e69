// PKCS #1 v1.5 and PSS signatures over a digest (RFC 8017, 9.1 and 9.2).
#include "crypto/rsa_signature.h"

#include "crypto/digest.h"
#include "foundation/random.h"

namespace vantrel {

namespace {

str strip_zeros(str const& s) {
  int i = 0;
  while (i < s.length() && s[i] == 0) ++i;
  return s.midstr(i);
}

int bit_length(str const& n) {
  str m = strip_zeros(n);
  if (m.empty()) return 0;
  int bits = 8 * (m.length() - 1);
  for (int top = m[0]; top != 0; top >>= 1) ++bits;
  return bits;
}

// MGF1 (RFC 8017, B.2.1): `length` bytes.
str mgf1(hash_kind kind, str const& seed, int length) {
  str out;
  for (uint32_t counter = 0; out.length() < length; ++counter) {
    char c[4] = {static_cast<char>(counter >> 24), static_cast<char>(counter >> 16),
                 static_cast<char>(counter >> 8), static_cast<char>(counter)};
    out += hash_of(kind, seed + str(c, 4));
  }
  return out.leftstr(length);
}

bool same(str const& a, str const& b) {
  if (a.length() != b.length()) return false;
  int diff = 0;
  for (int i = 0; i < a.length(); ++i) diff |= a[i] ^ b[i];
  return diff == 0;
}

}  // namespace

str hash_of(hash_kind kind, str const& data) {
  switch (kind) {
    case hash_kind::sha1:
      return sha1_raw(data);
    case hash_kind::sha256:
      return sha256_raw(data);
    case hash_kind::sha384:
      return sha384_raw(data);
    case hash_kind::sha512:
      return sha512_raw(data);
  }
  return str();
}

int hash_length(hash_kind kind) {
  switch (kind) {
    case hash_kind::sha1:
      return 20;
    case hash_kind::sha256:
      return 32;
    case hash_kind::sha384:
      return 48;
    case hash_kind::sha512:
      return 64;
  }
  return 0;
}

str digest_info(hash_kind kind, str const& digest) {
  switch (kind) {
    case hash_kind::sha1:
      return str("\x30\x21\x30\x09\x06\x05\x2b\x0e\x03\x02\x1a\x05\x00\x04\x14", 15) + digest;
    case hash_kind::sha256:
      return str("\x30\x31\x30\x0d\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x01\x05\x00\x04\x20", 19) +
             digest;
    case hash_kind::sha384:
      return str("\x30\x41\x30\x0d\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x02\x05\x00\x04\x30", 19) +
             digest;
    case hash_kind::sha512:
      return str("\x30\x51\x30\x0d\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x03\x05\x00\x04\x40", 19) +
             digest;
  }
  return str();
}

str rsa_pkcs1_sign_digest(rsa_keypair const& key, hash_kind kind, str const& digest) {
  return rsa_sign(key, digest_info(kind, digest));
}

bool rsa_pkcs1_verify_digest(hash_kind kind, str const& digest, str const& signature, str const& e,
                             str const& n) {
  str const modulus = strip_zeros(n);
  str const info = digest_info(kind, digest);
  int const k = modulus.length();
  // A signature read from DER may have lost leading zero bytes.
  if (e.empty() || digest.length() != hash_length(kind) || k < info.length() + 11 ||
      signature.empty() || signature.length() > k)
    return false;
  // The recovered block without its leading zero byte: 01 FF .. FF 00 info.
  str expected("\x01", 1);
  expected += str('\xff', k - 3 - info.length());
  expected += str('\0', 1);
  expected += info;
  return same(rsa_verify(e, modulus, signature), expected);
}

// EMSA-PSS-ENCODE with a salt of the hash's length, then the private
// operation.
str rsa_pss_sign_digest(rsa_keypair const& key, hash_kind kind, str const& digest) {
  str const n = key.n.to_bytes(0);
  int const em_bits = bit_length(n) - 1;
  int const em_length = (em_bits + 7) / 8;
  int const h = hash_length(kind);
  if (digest.length() != h || em_length < 2 * h + 2) return str();
  str const salt = random_bytes(h);
  str const m_hash = hash_of(kind, str('\0', 8) + digest + salt);
  str db = str('\0', em_length - 2 * h - 2) + str("\x01", 1) + salt;
  str const mask = mgf1(kind, m_hash, em_length - h - 1);
  str masked('\0', db.length());
  for (int i = 0; i < db.length(); ++i) masked.set_char(i, static_cast<char>(db[i] ^ mask[i]));
  int const clear = 8 * em_length - em_bits;
  masked.set_char(0, static_cast<char>(masked[0] & (0xFF >> clear)));
  str const em = masked + m_hash + str("\xbc", 1);
  str signature = rsa_private(key, em);
  if (signature.length() < n.length()) signature = str('\0', n.length() - signature.length()) + signature;
  return signature;
}

// EMSA-PSS-VERIFY (RFC 8017, 9.1.2) with the salt length fixed to the
// hash's.
bool rsa_pss_verify_digest(hash_kind kind, str const& digest, str const& signature, str const& e,
                           str const& n) {
  str const modulus = strip_zeros(n);
  int const em_bits = bit_length(modulus) - 1;
  int const em_length = (em_bits + 7) / 8;
  int const h = hash_length(kind);
  if (e.empty() || digest.length() != h || signature.length() != modulus.length() ||
      em_length < 2 * h + 2)
    return false;
  str em = rsa_verify(e, modulus, signature);
  if (em.length() > em_length) return false;
  em = str('\0', em_length - em.length()) + em;
  if (em[em_length - 1] != 0xbc) return false;
  str const masked = em.leftstr(em_length - h - 1);
  str const m_hash = em.midstr(em_length - h - 1, h);
  int const clear = 8 * em_length - em_bits;
  if ((masked[0] & ~(0xFF >> clear) & 0xFF) != 0) return false;
  str const mask = mgf1(kind, m_hash, masked.length());
  str db('\0', masked.length());
  for (int i = 0; i < masked.length(); ++i) db.set_char(i, static_cast<char>(masked[i] ^ mask[i]));
  db.set_char(0, static_cast<char>(db[0] & (0xFF >> clear)));
  int const zeros = em_length - 2 * h - 2;
  int bad = db[zeros] ^ 1;
  for (int i = 0; i < zeros; ++i) bad |= db[i];
  if (bad != 0) return false;
  str const salt = db.midstr(zeros + 1);
  return same(hash_of(kind, str('\0', 8) + digest + salt), m_hash);
}

}  // namespace vantrel
