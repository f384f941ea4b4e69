#pragma once
// STUN messages: build, encode (with MESSAGE-INTEGRITY and FINGERPRINT),
// decode into one raw value per known attribute, and verify a received
// message. Both header forms: classic (16-byte transaction id) and the form
// with the magic cookie (12-byte id). Plain values; usable from any thread.

#include <cstdint>

#include "foundation/str.h"

namespace vantrel {

constexpr int stun_binding_request = 0x0001;
constexpr int stun_binding_response = 0x0101;
constexpr uint32_t stun_magic_cookie = 0x2112A442;
constexpr int stun_header_size = 20;

class stun_packet {
 public:
  // A message to send; an empty id is replaced by a random one of 12
  // (cookie form) or 16 (classic form) characters.
  stun_packet(int message_type, str const& id, int cookie_form);
  // Decodes a received message; never fails (damaged input gives empty or
  // partial fields).
  stun_packet(str const& bytes, int cookie_form);

  str encode();
  void set_key(str const& k) { key = k; }
  void set_fingerprint() { use_fingerprint = "true"; }
  // 1 when the received MESSAGE-INTEGRITY verifies under the key.
  int check_integrity(str const& k) const;
  // 1 when the received FINGERPRINT verifies.
  int check_fingerprint() const;
  // Appends one attribute (type, unpadded length, value, zero padding).
  void add_attribute(int attribute_type, str const& value);

  // The field that holds the value of a known attribute type; null for
  // unknown types.
  str* field(int attribute_type);
  str const* field(int attribute_type) const;

  str data;
  str key;
  str use_fingerprint;
  int type = 0;
  str transaction_id;
  int cookie = 0;
  str mapped_address;
  str xor_mapped_address;
  str response_address;
  str change_request;
  str source_address;
  str changed_address;
  str username;
  str password;
  str message_integrity;
  str error_code;
  str unknown_attributes;
  str reflected_from;
  // Attributes 0x000C to 0x0015 by type minus 0x000C (0x0014 REALM,
  // 0x0015 NONCE).
  str numbered[10];
  str priority;
  str use_candidate;
  str ice_controlled;
  str ice_controlling;
  str fingerprint;
  // Types of unknown comprehension-required attributes, 2 bytes each.
  str unknown;

 private:
  void parse(str const& bytes);
  void set_length_field(int length);
};

// 1 when a datagram can be a STUN message at all: at least the 20 header
// bytes, and a first byte of 0 or 1. Shorter datagrams are never STUN.
int stun_looks_like(str const& bytes);
// The answer to a classic Binding request received from `sender`: a Binding
// success response with the request's transaction id and a MAPPED-ADDRESS
// of the sender. Empty when the datagram is not a Binding request.
str stun_answer_binding_request(str const& datagram, str const& sender_address, int sender_port);
// Address attribute value: zero byte, family (1 IPv4, 2 IPv6), port, address.
str stun_address_value(int family, str const& address, int port);
// Reads an IPv4 MAPPED-ADDRESS value; 1 on success, 0 (outputs unchanged)
// with a log line otherwise.
int stun_extract_address(str const& value, str& address, int& port);
// XOR-MAPPED-ADDRESS value of an address (4 or 16 bytes) and port; the
// transaction id (12 bytes) is used for IPv6 addresses.
str stun_xor_address_value(str const& address, int port, str const& transaction_id);
int stun_message_type(str const& bytes);
int stun_has_magic_cookie(str const& bytes);
int stun_has_turn_cookie(str const& bytes);
int stun_read16(str const& bytes, int offset);
uint32_t stun_read32(str const& bytes);
str stun_int32_bytes(uint32_t value);
// 20 plus the length field, 0 for fewer than 20 bytes.
int stun_message_length(str const& bytes);
// Byte n (modulo 8) of a signed 32-bit value, least significant first;
// n of 4 to 7 gives the sign extension (0xFF or 0).
int extract_char(int32_t value, int n);

}  // namespace vantrel
