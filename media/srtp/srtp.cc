// SRTP contexts: keying, suites, and the sending side of SRTP and SRTCP.
#include "media/srtp/srtp.h"

#include <cstring>

namespace vantrel {

int srtp_suite_tag_length(str const& suite) {
  if (suite == "AES_CM_128_HMAC_SHA1_80") return 10;
  if (suite == "AES_CM_128_HMAC_SHA1_32") return 4;
  if (suite == "AES_CM_128_HMAC_SHA1_0") return 0;
  return -1;
}

void srtp_ctx::clear() {
  ssrc.clear();
  keyed = 0;
  tag_length = 0;
  rx_mki_length = 0;
  rx_mki = 0;
  tx_mki_length = 0;
  tx_mki = 0;
  roc = 0;
  rtp.clear();
  rtcp.clear();
  highest_index = 0;
  have_highest = 0;
  std::memset(window, 0, sizeof window);
  rx_index = 0;
  rtp_auth_ = hmac_sha1_key();
  rtcp_auth_ = hmac_sha1_key();
}

void srtp_ctx::set_key(str const& master_key, str const& master_salt, str const& sender_ssrc) {
  ssrc = sender_ssrc;
  keyed = 1;
  roc = 0;
  highest_index = 0;
  have_highest = 0;
  std::memset(window, 0, sizeof window);
  rx_index = 0;
  aes_cm_set_key(rtp, master_key, master_salt);
  aes_cm_derive_srtp_keys(rtp, master_salt);
  aes_cm_set_key(rtcp, master_key, master_salt);
  aes_cm_derive_srtcp_keys(rtcp, master_salt);
  rtp_auth_.set_key(rtp.session_auth_key);
  rtcp_auth_.set_key(rtcp.session_auth_key);
}

bool srtp_ctx::set_suite(str const& suite) {
  int n = srtp_suite_tag_length(suite);
  if (n < 0) return false;
  tag_length = n;
  return true;
}

void srtp_ctx::set_tag_length(int bytes) { tag_length = bytes < 0 ? 0 : bytes > 20 ? 20 : bytes; }

// Counter block of one packet (RFC 3711 section 4.1.1): the session salt
// with the SSRC XORed into bytes 4-7 and a 48-bit value into bytes 8-13:
// the packet index (ROC, then sequence number) for SRTP, the SRTCP index
// for SRTCP.
void srtp_ctx::counter_for(aes_cm_context& c, uint8_t const ssrc4[4], uint64_t value) {
  v128_copy_octet_string(c.counter, c.session_salt);
  uint8_t* b = c.counter.v8;
  for (int i = 0; i < 4; ++i) b[4 + i] ^= ssrc4[i];
  for (int i = 0; i < 6; ++i) b[8 + i] ^= static_cast<uint8_t>(value >> (40 - 8 * i));
  b[14] = b[15] = 0;
  c.bytes_in_keystream = 0;
}

void srtp_ctx::counter_for(aes_cm_context& c, str const& packet_ssrc, uint64_t value) {
  // Bytes past the end of a short SSRC read as 0.
  uint8_t s[4];
  for (int i = 0; i < 4; ++i) s[i] = static_cast<uint8_t>(packet_ssrc[i]);
  counter_for(c, s, value);
}

str srtp_ctx::crypt(str const& payload, uint64_t index) {
  roc = static_cast<uint32_t>(index >> 16);
  counter_for(rtp, ssrc, index & 0xFFFFFFFFFFFFull);
  return aes_cm_crypt(rtp, payload);
}

str srtp_ctx::auth_tag(str const& packet) const {
  if (tag_length <= 0) return str();
  uint8_t r[4] = {static_cast<uint8_t>(roc >> 24), static_cast<uint8_t>(roc >> 16),
                  static_cast<uint8_t>(roc >> 8), static_cast<uint8_t>(roc)};
  uint8_t mac[20];
  rtp_auth_.compute(packet.get_bytes(), packet.length(), r, 4, mac);
  return str(mac, tag_length);
}

int srtp_ctx::protect_rtp(uint8_t* packet, int length, int header_length, uint64_t index) {
  if (header_length < 12 || header_length > length) return -1;
  roc = static_cast<uint32_t>(index >> 16);
  counter_for(rtp, ssrc, index & 0xFFFFFFFFFFFFull);
  aes_cm_crypt(rtp, packet + header_length, length - header_length);
  if (tag_length <= 0) return length;
  uint8_t r[4] = {static_cast<uint8_t>(roc >> 24), static_cast<uint8_t>(roc >> 16),
                  static_cast<uint8_t>(roc >> 8), static_cast<uint8_t>(roc)};
  uint8_t mac[20];
  rtp_auth_.compute(packet, length, r, 4, mac);
  std::memcpy(packet + length, mac, tag_length);
  return length + tag_length;
}

str srtp_ctx::protect_rtp(str const& packet, int header_length, uint64_t index) {
  if (header_length < 12 || header_length > packet.length()) return str();
  // One new buffer with room for the tag.
  str out = packet + str('\0', tag_length > 0 ? tag_length : 0);
  int n = protect_rtp(reinterpret_cast<uint8_t*>(out.get_buffer()), packet.length(), header_length,
                      index);
  return out.leftstr(n);
}

str srtp_ctx::rtcp_encrypt(str const& body, uint32_t index) {
  counter_for(rtcp, ssrc, index & 0x7FFFFFFF);
  return aes_cm_crypt(rtcp, body);
}

void srtp_ctx::rtcp_tag(str& packet) const {
  int t = rtcp_tag_length();
  if (t == 0) return;
  int portion = packet.length() - tx_mki_length;
  if (portion < 0) portion = 0;
  uint8_t mac[20];
  rtcp_auth_.compute(packet.get_bytes(), portion, nullptr, 0, mac);
  packet.append(mac, t);
}

str srtp_ctx::protect_rtcp(str const& packet, uint32_t index) {
  if (packet.length() < 8) return str();
  index &= 0x7FFFFFFF;
  str out = packet.leftstr(8);
  out += rtcp_encrypt(packet.midstr(8), index);
  uint8_t e[4] = {static_cast<uint8_t>(0x80 | index >> 24), static_cast<uint8_t>(index >> 16),
                  static_cast<uint8_t>(index >> 8), static_cast<uint8_t>(index)};
  out.append(e, 4);
  // The MKI in tx_mki_length bytes, most significant first; lengths past
  // four bytes are zero-filled on the left.
  for (int i = tx_mki_length - 1; i >= 0; --i) {
    out += static_cast<char>(i < 4 ? (static_cast<uint32_t>(tx_mki) >> (8 * i)) & 0xFF : 0);
  }
  rtcp_tag(out);
  return out;
}

}  // namespace vantrel
