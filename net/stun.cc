// STUN codec (RFC 3489 classic form, RFC 5389 cookie form, ICE attributes of
// RFC 5245).
#include "net/stun.h"

#include "crypto/crc32.h"
#include "crypto/hmac.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/random.h"

namespace vantrel {

namespace {

constexpr int attr_mapped_address = 0x0001;
constexpr int attr_response_address = 0x0002;
constexpr int attr_change_request = 0x0003;
constexpr int attr_source_address = 0x0004;
constexpr int attr_changed_address = 0x0005;
constexpr int attr_username = 0x0006;
constexpr int attr_password = 0x0007;
constexpr int attr_message_integrity = 0x0008;
constexpr int attr_error_code = 0x0009;
constexpr int attr_unknown_attributes = 0x000A;
constexpr int attr_reflected_from = 0x000B;
constexpr int attr_numbered_first = 0x000C;
constexpr int attr_numbered_last = 0x0015;
constexpr int attr_xor_mapped_address = 0x0020;
constexpr int attr_priority = 0x0024;
constexpr int attr_use_candidate = 0x0025;
constexpr int attr_fingerprint = 0x8028;
constexpr int attr_ice_controlled = 0x8029;
constexpr int attr_ice_controlling = 0x802A;

// RFC 5389 15.5: the CRC-32 of the message is XORed with this constant.
constexpr uint32_t fingerprint_xor = 0x5354554E;

// The order in which encode writes the attributes it knows; 0x000F first.
constexpr int encode_order[] = {0x000F, 0x0001, 0x0020, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006,
                                0x0007, 0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x000E, 0x0010,
                                0x0011, 0x0012, 0x0013, 0x0014, 0x0015, 0x8029};

str bytes16(int value) {
  str out;
  out += static_cast<char>((value >> 8) & 0xFF);
  out += static_cast<char>(value & 0xFF);
  return out;
}

}  // namespace

int stun_read16(str const& bytes, int offset) { return (bytes[offset] << 8) | bytes[offset + 1]; }

uint32_t stun_read32(str const& bytes) {
  return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
         (static_cast<uint32_t>(bytes[2]) << 8) | static_cast<uint32_t>(bytes[3]);
}

str stun_int32_bytes(uint32_t value) {
  return bytes16(static_cast<int>(value >> 16)) + bytes16(static_cast<int>(value & 0xFFFF));
}

int stun_message_type(str const& bytes) { return stun_read16(bytes, 0); }

int stun_message_length(str const& bytes) {
  if (bytes.length() < stun_header_size) return 0;
  return stun_header_size + stun_read16(bytes, 2);
}

int stun_has_magic_cookie(str const& bytes) {
  return bytes.length() > 7 && bytes[4] == 0x21 && bytes[5] == 0x12 && bytes[6] == 0xA4 &&
         bytes[7] == 0x42;
}

int stun_has_turn_cookie(str const& bytes) {
  return bytes.length() > 27 && bytes[24] == 0x72 && bytes[25] == 0xC6 && bytes[26] == 0x4B &&
         bytes[27] == 0xC6;
}

int stun_looks_like(str const& bytes) {
  return bytes.length() >= stun_header_size && bytes[0] <= 1;
}

int extract_char(int32_t value, int n) {
  n &= 7;
  if (n >= 4) return value < 0 ? 0xFF : 0;
  return static_cast<int>((static_cast<uint32_t>(value) >> (8 * n)) & 0xFF);
}

str stun_address_value(int family, str const& address, int port) {
  str out;
  out += static_cast<char>(0);
  out += static_cast<char>(family & 0xFF);
  out += bytes16(port);
  out += address;
  return out;
}

str stun_xor_address_value(str const& address, int port, str const& transaction_id) {
  // RFC 5389 15.2: port XOR the cookie's top 16 bits; the address XOR the
  // cookie (IPv4) or the cookie followed by the transaction id (IPv6).
  str mask = stun_int32_bytes(stun_magic_cookie);
  int family = 1;
  if (address.length() == 16) {
    family = 2;
    mask += transaction_id.leftstr(12);
  }
  return stun_address_value(family, str_xor(address, mask.leftstr(address.length())),
                            port ^ static_cast<int>(stun_magic_cookie >> 16));
}

int stun_extract_address(str const& value, str& address, int& port) {
  if (value.length() != 8) {
    if (log_enabled(1, 2))
      log_add_message(1, 2, 0, str_format("Cannot extract address (wrong size %d)",
                                          str::arg_int(value.length())),
                      empty_str);
    return 0;
  }
  if (value[1] != 1) {
    if (log_enabled(1, 2))
      log_add_message(1, 2, 0, str("Cannot extract address (No IPv4 address)"), empty_str);
    return 0;
  }
  port = stun_read16(value, 2);
  address = value.midstr(4, 4);
  return 1;
}

str stun_answer_binding_request(str const& datagram, str const& sender_address, int sender_port) {
  if (!stun_looks_like(datagram) || stun_message_type(datagram) != stun_binding_request) return str();
  stun_packet request(datagram, 0);
  stun_packet answer(stun_binding_response, request.transaction_id, 0);
  answer.mapped_address = stun_address_value(sender_address.length() == 16 ? 2 : 1, sender_address, sender_port);
  return answer.encode();
}

stun_packet::stun_packet(int message_type, str const& id, int cookie_form)
    : type(message_type), transaction_id(id), cookie(cookie_form) {
  if (transaction_id.empty()) transaction_id = random_string(cookie ? 12 : 16);
}

stun_packet::stun_packet(str const& bytes, int cookie_form) : cookie(cookie_form) { parse(bytes); }

str* stun_packet::field(int t) {
  return const_cast<str*>(static_cast<stun_packet const*>(this)->field(t));
}

str const* stun_packet::field(int t) const {
  switch (t) {
    case attr_mapped_address: return &mapped_address;
    case attr_xor_mapped_address: return &xor_mapped_address;
    case attr_response_address: return &response_address;
    case attr_change_request: return &change_request;
    case attr_source_address: return &source_address;
    case attr_changed_address: return &changed_address;
    case attr_username: return &username;
    case attr_password: return &password;
    case attr_message_integrity: return &message_integrity;
    case attr_error_code: return &error_code;
    case attr_unknown_attributes: return &unknown_attributes;
    case attr_reflected_from: return &reflected_from;
    case attr_priority: return &priority;
    case attr_use_candidate: return &use_candidate;
    case attr_ice_controlled: return &ice_controlled;
    case attr_ice_controlling: return &ice_controlling;
    case attr_fingerprint: return &fingerprint;
    default:
      if (t >= attr_numbered_first && t <= attr_numbered_last) return &numbered[t - attr_numbered_first];
      return nullptr;
  }
}

void stun_packet::add_attribute(int attribute_type, str const& value) {
  data += bytes16(attribute_type);
  data += bytes16(value.length());
  data += value;
  int pad = (4 - value.length() % 4) % 4;
  if (pad) data += str('\0', pad);
}

void stun_packet::set_length_field(int length) {
  data.set_char(2, (length >> 8) & 0xFF);
  data.set_char(3, length & 0xFF);
}

str stun_packet::encode() {
  data = bytes16(type);
  data += bytes16(0);
  if (cookie) data += stun_int32_bytes(stun_magic_cookie);
  data += transaction_id;
  for (int t : encode_order) {
    str const* value = field(t);
    if (value && !value->empty()) add_attribute(t, *value);
  }
  if (!key.empty()) {
    // RFC 5389 15.4: the length counts MESSAGE-INTEGRITY itself; the HMAC
    // covers everything before the attribute.
    int after_header = cookie ? data.length() - stun_header_size
                              : data.length() - 4 - transaction_id.length();
    set_length_field(after_header + 24);
    add_attribute(attr_message_integrity, hmac_sha1(key, data));
  }
  if (use_fingerprint == "true") {
    // RFC 5389 15.5: the length counts FINGERPRINT; CRC-32 over the rest.
    set_length_field(data.length() - stun_header_size + 8);
    add_attribute(attr_fingerprint, stun_int32_bytes(crc32(data) ^ fingerprint_xor));
  } else if (key.empty()) {
    set_length_field(data.length() - stun_header_size);
  }
  return data;
}

void stun_packet::parse(str const& bytes) {
  data = bytes;
  int total = bytes.length();
  if (total < stun_header_size) return;
  type = stun_read16(bytes, 0);
  int declared = stun_read16(bytes, 2);
  // The transaction id runs up to where the attributes begin by the length
  // field, never shorter than the fixed header.
  int attributes_start = total - declared;
  if (attributes_start < stun_header_size) attributes_start = stun_header_size;
  int id_start = cookie ? 8 : 4;
  transaction_id = bytes.midstr(id_start, attributes_start - id_start);
  int offset = cookie ? stun_header_size : 4 + transaction_id.length();
  while (offset + 4 <= total) {
    int t = stun_read16(bytes, offset);
    int length = stun_read16(bytes, offset + 2);
    str value = bytes.midstr(offset + 4, length);
    offset += 4 + length + (4 - length % 4) % 4;
    if (t == attr_use_candidate) {
      use_candidate = "use-candidate";
      continue;
    }
    str* target = field(t);
    if (target) {
      *target = value;
      continue;
    }
    if (log_enabled(1, 8))
      log_add_message(1, 8, 0, str_format("STUN: Unknown message attribute type %d", str::arg_int(t)),
                      empty_str);
    if (t <= 0x7FFF) unknown += bytes16(t);
  }
}

int stun_packet::check_integrity(str const& k) const {
  int total = data.length();
  int m = total - (fingerprint.empty() ? 24 : 32);
  if (m < stun_header_size) return 0;
  if (stun_read16(data, m) != attr_message_integrity || stun_read16(data, m + 2) != 20) return 0;
  str covered = data.leftstr(m);
  covered.set_char(2, ((m + 4) >> 8) & 0xFF);
  covered.set_char(3, (m + 4) & 0xFF);
  return equal_constant_time(hmac_sha1(k, covered), message_integrity);
}

int stun_packet::check_fingerprint() const {
  int total = data.length();
  int f = total - 8;
  if (f < stun_header_size) return 0;
  if (stun_read16(data, f) != attr_fingerprint || stun_read16(data, f + 2) != 4) return 0;
  return stun_int32_bytes(crc32(data.leftstr(f)) ^ fingerprint_xor) == fingerprint;
}

}  // namespace vantrel
