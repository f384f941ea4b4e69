#pragma once
// AES-128 counter mode as SRTP uses it (RFC 3711 section 4.1.1) and the SRTP
// and SRTCP session-key derivation (section 4.3, key derivation rate 0).
// A context belongs to one SRTP direction and holds no lock; the AES tables
// it runs on are built once, before or on first use, and only read after.

#include <cstdint>

#include "foundation/str.h"

namespace vantrel {

struct v128_t {
  uint8_t v8[16];
};

// The first 16 bytes of `s`, zero bytes past its end.
void v128_copy_octet_string(v128_t& x, str const& s);

class aes_cm_context {
 public:
  aes_cm_context() { clear(); }
  // Zeroes the counter, key stream and round keys and empties the texts.
  void clear();

  // Bytes 14 and 15 count the blocks (big-endian); bytes 0 to 13 come from
  // the salt, and per packet from the SRTP layer.
  v128_t counter;
  // The encryption of `counter` before it was advanced.
  v128_t keystream;
  uint32_t reserved;        // set and read by the SRTP layer only
  int bytes_in_keystream;   // unused bytes left in `keystream` (0 to 16)
  uint32_t round_keys[44];  // AES-128 round keys 0 to 10
  str salt;                 // as given to the last aes_cm_set_key
  str key;                  // as given to the last aes_cm_set_key
  str session_key;          // derived, 16 bytes
  str session_auth_key;     // derived, 20 bytes
  str session_salt;         // derived, 16 bytes (the first 14 are the salt)
};

// Builds the shared AES tables; later calls do nothing. Call it at start-up
// (and from the media thread before its loop); every function here also
// makes sure of it.
void aes_cm_init();

// Keys the context: `counter` = the first 16 bytes of the salt with bytes 14
// and 15 zero; round keys from the first 16 bytes of the key (short texts
// are extended with zero bytes).
void aes_cm_set_key(aes_cm_context& context, str const& key, str const& salt);

// With the context keyed by the master key and salt: derive session_key,
// session_salt and session_auth_key with the SRTP labels 0, 2, 1 (or the
// SRTCP labels 3, 5, 4), then re-key the context with the session values.
void aes_cm_derive_srtp_keys(aes_cm_context& context, str const& master_salt);
void aes_cm_derive_srtcp_keys(aes_cm_context& context, str const& master_salt);

// The text XOR the key stream from the current counter (the same call
// encrypts and decrypts). The unused rest of the last key-stream block is
// dropped: the next call starts with a fresh block.
str aes_cm_crypt(aes_cm_context& context, str const& text);
// In place over `n` bytes.
void aes_cm_crypt(aes_cm_context& context, uint8_t* data, int n);

// Next key-stream block: keystream = E(counter); the block counter in bytes
// 14 and 15 goes up by one, wrapping without carry past byte 14.
void aes_cm_advance(aes_cm_context& context);

void aes_cm_expand_key(uint32_t round_keys[44], v128_t const& key);
void aes_cm_encrypt_block(v128_t& block, uint32_t const round_keys[44]);

}  // namespace vantrel
