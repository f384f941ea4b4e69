#pragma once
// `aes_gcm`: AES-128 or AES-256 in Galois/Counter Mode with 96-bit nonces
// and 16-byte tags (NIST SP 800-38D), as TLS 1.2 uses it (RFC 5288). The
// key's schedule and hash powers are computed once by `set_key`; sealing
// and opening keep no state, so one object serves many records. GHASH runs
// on the processor's carry-less multiplication where present, otherwise on
// integer multiplications of spread-out bits; neither branches on nor
// indexes a table by secret data, and tags are compared in constant time.
// Plain value, no lock: one user at a time.

#include <cstdint>

#include "foundation/str.h"

namespace vantrel {

class aes_gcm {
 public:
  static constexpr int nonce_size = 12;
  static constexpr int tag_size = 16;

  // A key of 16 or 32 bytes; false (and no key) for any other length.
  [[nodiscard]] bool set_key(str const& key);
  bool keyed() const { return rounds_ != 0; }

  // Encrypts `n` bytes of `in` into `out` (the two may be the same area) and
  // writes the tag over the additional data and the ciphertext.
  void seal(uint8_t const* nonce, uint8_t const* aad, int aad_length, uint8_t const* in, int n,
            uint8_t* out, uint8_t* tag) const;
  // Checks the tag over the additional data and the `n` bytes of ciphertext
  // and, when it matches, decrypts them into `out` (may be `in`). False
  // when the tag does not match; `out` is then left alone.
  [[nodiscard]] bool open(uint8_t const* nonce, uint8_t const* aad, int aad_length,
                          uint8_t const* in, int n, uint8_t const* tag, uint8_t* out) const;

  // One-call forms over texts: ciphertext followed by the tag, and back
  // (empty on a bad tag or a text shorter than a tag).
  str seal(str const& nonce, str const& aad, str const& plaintext) const;
  str open(str const& nonce, str const& aad, str const& sealed) const;

 private:
  // GHASH over the additional data and the ciphertext, with the lengths
  // block; the 16-byte result into `s`.
  void hash(uint8_t const* aad, int aad_length, uint8_t const* c, int n, uint8_t* s) const;

  uint32_t round_keys_[60] = {};
  int rounds_ = 0;
  bool instructions_ = false;
  // H as two big-endian words (portable form), and H^1..H^8 for the
  // carry-less form (byte-reversed registers, 16 bytes each).
  uint64_t h_[2] = {};
  alignas(16) uint8_t powers_[8][16] = {};
};

}  // namespace vantrel
