#pragma once
// ChaCha20-Poly1305 AEAD (RFC 8439): 32-byte key, 96-bit nonce, 16-byte
// tag, as TLS 1.2 uses it (RFC 7905). Constant time by construction (adds,
// rotations and XORs; Poly1305 on 26-bit limbs with a masked final
// reduction); tags are compared in constant time. Plain value, one user at
// a time.

#include <cstdint>

#include "foundation/str.h"

namespace vantrel {

class chacha20_poly1305 {
 public:
  static constexpr int nonce_size = 12;
  static constexpr int tag_size = 16;

  // A key of 32 bytes; false (and no key) otherwise.
  [[nodiscard]] bool set_key(str const& key);
  bool keyed() const { return keyed_; }

  // As aes_gcm: `in` and `out` may be the same area.
  void seal(uint8_t const* nonce, uint8_t const* aad, int aad_length, uint8_t const* in, int n,
            uint8_t* out, uint8_t* tag) const;
  [[nodiscard]] bool open(uint8_t const* nonce, uint8_t const* aad, int aad_length,
                          uint8_t const* in, int n, uint8_t const* tag, uint8_t* out) const;

  str seal(str const& nonce, str const& aad, str const& plaintext) const;
  str open(str const& nonce, str const& aad, str const& sealed) const;

 private:
  void tag_of(uint8_t const* nonce, uint8_t const* aad, int aad_length, uint8_t const* c, int n,
              uint8_t* tag) const;

  uint32_t key_[8] = {};
  bool keyed_ = false;
};

// The ChaCha20 key stream XORed over n bytes from block `counter` (RFC 8439
// 2.4), for the known-answer tests.
void chacha20_xor(uint32_t const* key, uint32_t counter, uint8_t const* nonce, uint8_t const* in,
                  int n, uint8_t* out);

}  // namespace vantrel
