// AES-CM key stream and SRTP key derivation on the shared AES core.
#include "crypto/aes_cm.h"

#include <cstring>

#include "crypto/internal/aes_core.h"

namespace vantrel {

void v128_copy_octet_string(v128_t& x, str const& s) {
  int n = s.length() < 16 ? s.length() : 16;
  std::memset(x.v8, 0, 16);
  if (n > 0) std::memcpy(x.v8, s.get_bytes(), n);
}

void aes_cm_context::clear() {
  std::memset(counter.v8, 0, 16);
  std::memset(keystream.v8, 0, 16);
  reserved = 0;
  bytes_in_keystream = 0;
  std::memset(round_keys, 0, sizeof round_keys);
  salt.clear();
  key.clear();
  session_key.clear();
  session_auth_key.clear();
  session_salt.clear();
}

void aes_cm_init() {
  // Expanding a key builds the shared tables on first use; the result is
  // thrown away.
  uint32_t scratch[44];
  uint8_t zero[16] = {};
  aes_core::expand_key(scratch, zero, 4);
}

void aes_cm_expand_key(uint32_t round_keys[44], v128_t const& key) {
  aes_core::expand_key(round_keys, key.v8, 4);
}

void aes_cm_encrypt_block(v128_t& block, uint32_t const round_keys[44]) {
  aes_core::encrypt_block(round_keys, 10, block.v8, block.v8);
}

void aes_cm_set_key(aes_cm_context& context, str const& key, str const& salt) {
  context.salt = salt;
  context.key = key;
  v128_copy_octet_string(context.counter, salt);
  context.counter.v8[14] = context.counter.v8[15] = 0;
  v128_t k;
  v128_copy_octet_string(k, key);
  aes_cm_expand_key(context.round_keys, k);
  std::memset(k.v8, 0, 16);
  context.bytes_in_keystream = 0;
}

void aes_cm_advance(aes_cm_context& context) {
  aes_core::encrypt_block(context.round_keys, 10, context.counter.v8, context.keystream.v8);
  context.bytes_in_keystream = 16;
  if (++context.counter.v8[15] == 0) ++context.counter.v8[14];
}

void aes_cm_crypt(aes_cm_context& context, uint8_t* data, int n) {
  int pos = 0;
  // Bytes left over from a block made by aes_cm_advance outside this call.
  while (pos < n && context.bytes_in_keystream > 0) {
    data[pos++] ^= context.keystream.v8[16 - context.bytes_in_keystream--];
  }
  // Whole blocks straight over the data; a short tail from one more
  // key-stream block.
  int whole = (n - pos) / 16;
  if (whole > 0) {
    aes_core::ctr16_blocks(context.round_keys, 10, context.counter.v8, data + pos, data + pos,
                           whole, context.keystream.v8);
    pos += 16 * whole;
  }
  if (pos < n) {
    uint8_t zero[16] = {};
    aes_core::ctr16_blocks(context.round_keys, 10, context.counter.v8, zero, zero, 1,
                           context.keystream.v8);
    aes_core::xor_into(data + pos, context.keystream.v8, n - pos);
  }
  context.bytes_in_keystream = 0;
}

str aes_cm_crypt(aes_cm_context& context, str const& text) {
  if (text.empty()) {
    context.bytes_in_keystream = 0;
    return str();
  }
  str out = text;
  aes_cm_crypt(context, reinterpret_cast<uint8_t*>(out.get_buffer()), out.length());
  return out;
}

namespace {

// RFC 3711 section 4.3.1: x = label XOR master salt at byte 7 (key_id =
// label || index DIV kdr, which is 0), IV = x * 2^16, key stream from E(IV).
str derive(aes_cm_context& context, int label, int length) {
  context.counter.v8[14] = context.counter.v8[15] = 0;
  context.counter.v8[7] = static_cast<uint8_t>(context.salt[7] ^ label);
  return aes_cm_crypt(context, str('\0', length));
}

void derive_keys(aes_cm_context& context, str const& master_salt, int key_label, int salt_label,
                 int auth_label) {
  v128_copy_octet_string(context.counter, master_salt);
  context.session_key = derive(context, key_label, 16);
  context.session_salt = derive(context, salt_label, 16);
  context.session_auth_key = derive(context, auth_label, 20);
  // Copies: the derived texts stay in the context while it is re-keyed.
  str session_key = context.session_key;
  str session_salt = context.session_salt;
  aes_cm_set_key(context, session_key, session_salt);
}

}  // namespace

void aes_cm_derive_srtp_keys(aes_cm_context& context, str const& master_salt) {
  derive_keys(context, master_salt, 0x00, 0x02, 0x01);
}

void aes_cm_derive_srtcp_keys(aes_cm_context& context, str const& master_salt) {
  derive_keys(context, master_salt, 0x03, 0x05, 0x04);
}

}  // namespace vantrel
