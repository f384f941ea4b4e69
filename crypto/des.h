#pragma once
// Single-block DES encryption (FIPS 46-3) as NTLM uses it: `SymmetricCbc`
// holds the 16 round subkeys of one key; `des_make_key` spreads a 7-byte key
// over the 8 key bytes. Only encryption of one block is offered. An object
// belongs to one caller; the lookup tables are constants.

#include <cstdint>

#include "foundation/str.h"

namespace vantrel {

class SymmetricCbc {
 public:
  SymmetricCbc() = default;

  // Sets the key from 8 bytes; false (object unchanged) unless
  // `key_length` is 8, the key holds 8 bytes and `second` is 0 or 16.
  [[nodiscard]] bool set_key(str const& key, int key_length, int second);
  // Writes the DES encryption of the input's first 8 bytes (missing bytes
  // count as zero) into bytes 0 to 7 of `output`, extending it as needed.
  // Without a key the output is left alone.
  void encrypt_block(str const& input, str& output) const;

  bool has_key() const { return keyed_; }

 private:
  // Per round, the eight 6-bit groups of the 48-bit subkey, first group first.
  uint8_t subkeys_[16][8] = {};
  bool keyed_ = false;
};

// The 56 key bits of 7 bytes spread over 8 bytes, 7 bits each in the high
// bits (parity bits zero), set with key length 8. False, with the object
// unchanged, unless the key is exactly 7 bytes.
[[nodiscard]] bool des_make_key(SymmetricCbc& cipher, str const& key);

}  // namespace vantrel
