#pragma once
// `aes`: the AES block cipher (128-bit blocks; 128-, 192- or 256-bit keys)
// with two chaining modes over whole texts, CBC and full-block CFB. One object
// holds one expanded key and one chaining block that carries over from call
// to call. Objects are plain values with no lock: one user at a time. The
// shared lookup tables are built once, on first use, and read-only afterwards.

#include <cstdint>

#include "foundation/str.h"

namespace vantrel {

class aes {
 public:
  static constexpr int mode_cbc = 0;
  static constexpr int mode_cfb = 1;

  // AES-128 in CBC mode; no key yet.
  aes();

  // Sizes for `bits` (128, 192 or 256; any other value sets the sizes to 0,
  // after which the object refuses to work) and the mode. Key and chaining
  // block are left alone: set a key again after changing the size.
  void setup(int bits, int mode);
  // The chaining block becomes the first 16 bytes of `iv` and the round keys
  // are expanded from the first 4 * key_words bytes of `key` (missing bytes
  // count as zero).
  void set_encrypt_key(str const& key, str const& iv);
  // As set_encrypt_key; in CBC mode the schedule is then turned into the
  // inverse-cipher schedule (CFB decrypts with the forward cipher).
  void set_decrypt_key(str const& key, str const& iv);

  // The whole text in the current mode, the chaining block advanced. CBC
  // drops a trailing part shorter than a block; CFB keeps the length. No
  // padding is added or removed. Empty on an object without a valid size.
  str encrypt(str const& text);
  str decrypt(str const& text);

  // One block (the first 16 bytes; missing bytes count as zero) through the
  // forward or the inverse cipher with the current round keys.
  str encrypt_block(str const& block) const;
  str decrypt_block(str const& block) const;

  // Raw forms of the block functions: exactly 16 bytes in and out (the two
  // may be the same area).
  void encrypt_raw(uint8_t const* in, uint8_t* out) const;
  void decrypt_raw(uint8_t const* in, uint8_t* out) const;

  // Raw CBC over the whole blocks of `n` bytes (a shorter tail is left
  // alone), for callers that own their buffers: `in` may equal `out`. The
  // chaining block advances as with `encrypt` and `decrypt`.
  void cbc_encrypt(uint8_t const* in, uint8_t* out, int n);
  void cbc_decrypt(uint8_t const* in, uint8_t* out, int n);

  int mode = mode_cbc;
  int block_words = 0;  // 4 once a valid key size is set
  int key_words = 0;    // 4, 6 or 8
  int rounds = 0;       // 10, 12 or 14
  // The expanded key: 4 * (rounds + 1) words are used. In CBC decryption it
  // holds the inverse-cipher schedule.
  uint32_t round_keys[120] = {};
  // The chaining block: the IV as set, then the last ciphertext block (CBC)
  // or piece (CFB).
  str iv;

 private:
  void expand_key(str const& key);
  // Writes the chaining block into `iv`, reusing its bytes when it has the
  // same length.
  void store_chain(uint8_t const* chain, int n);
};

}  // namespace vantrel
