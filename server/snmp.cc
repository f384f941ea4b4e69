// SNMPv1 GetRequest handling: the BER codec and the answer builder.
#include "server/snmp.h"

#include "config/settings.h"
#include "foundation/address.h"
#include "foundation/format.h"
#include "foundation/log.h"

namespace vantrel {

snmp_figure_reader snmp_figure_source = nullptr;

namespace {

// BER tags (X.690) and SNMPv1 PDU tags (RFC 1157 §4.1).
constexpr int tag_integer = 0x02;
constexpr int tag_octets = 0x04;
constexpr int tag_oid = 0x06;
constexpr int tag_sequence = 0x30;
constexpr int tag_get_request = 0xA0;
constexpr int tag_get_response = 0xA2;

// Walks BER elements over a datagram; every read is bounded by the data.
class ber_reader {
 public:
  explicit ber_reader(str const& data) : data_(data) {}

  // Reads one element: its tag, its whole encoding and its content.
  // Short- and long-form lengths are accepted (up to 4 length bytes).
  bool next(int& tag, str& element, str& content) {
    int const begin = pos_;
    if (pos_ + 2 > data_.length()) return false;
    tag = data_[pos_++];
    int len = data_[pos_++];
    if (len & 0x80) {
      int const count = len & 0x7F;
      if (count < 1 || count > 4 || pos_ + count > data_.length()) return false;
      int64_t n = 0;
      for (int i = 0; i < count; i++) n = n << 8 | data_[pos_++];
      if (n > data_.length()) return false;
      len = static_cast<int>(n);
    }
    if (pos_ + len > data_.length()) return false;
    content = data_.midstr(pos_, len);
    pos_ += len;
    element = data_.midstr(begin, pos_ - begin);
    return true;
  }
  bool at_end() const { return pos_ >= data_.length(); }

 private:
  str data_;
  int pos_ = 0;
};

str element(int tag, str const& content) {
  str out;
  out += static_cast<char>(tag);
  out += asn1_length(content.length());
  out += content;
  return out;
}

}  // namespace

str asn1_int_bytes(int64_t v) {
  // Bytes from the low end while the rest is not a sign extension.
  unsigned char bytes[9];
  int n = 0;
  do {
    bytes[n++] = static_cast<unsigned char>(v & 0xFF);
    v >>= 8;
  } while (n < 9 && !((v == 0 && !(bytes[n - 1] & 0x80)) || (v == -1 && (bytes[n - 1] & 0x80))));
  str out;
  while (n > 0) out += static_cast<char>(bytes[--n]);
  return out;
}

str asn1_length(int n) {
  str out;
  if (n < 0x80) {
    out += static_cast<char>(n);
    return out;
  }
  str digits;
  for (unsigned v = static_cast<unsigned>(n); v; v >>= 8) digits = str(static_cast<char>(v & 0xFF), 1) + digits;
  out += static_cast<char>(0x80 | digits.length());
  out += digits;
  return out;
}

int64_t asn1_read_subid(str& text) {
  int64_t v = 0;
  for (int i = 0; i < text.length(); i++) {
    int const b = text[i];
    v = v << 7 | (b & 0x7F);
    if (v > 0xFFFFFFFFll) return -1;
    if (!(b & 0x80)) {
      text = text.midstr(i + 1);
      return v;
    }
  }
  text = str();
  return -1;
}

void snmp_varbind(str& list, str const& oid_element, int64_t value) {
  list += element(tag_sequence, oid_element + element(tag_integer, asn1_int_bytes(value)));
}

int snmp_get_value(str const& oid_element, str& list) {
  if (oid_element[0] != tag_oid) return 0;
  // The content after the tag and its length.
  ber_reader reader(oid_element);
  int tag = 0;
  str whole;
  str subids;
  if (!reader.next(tag, whole, subids)) return 0;
  static int64_t const prefix[] = {43, 6, 1, 4, 1, snmp_enterprise, 1};
  for (int64_t want : prefix) {
    if (asn1_read_subid(subids) != want) return 0;
  }
  int64_t const id = asn1_read_subid(subids);
  if (id < 0 || id > snmp_id_limit) return 0;
  int const n = static_cast<int>(id);
  if (n == 0) {
    // Id 0 names no figure: the request is answered with noSuchName.
    log_line(log_snmp, 8, str_format("SNMP: Unknown ID %d", str::arg_int(n)));
    return 0;
  }
  int trunk = 0;
  if (n == snmp_trunk_legs || n == snmp_trunk_status) {
    int64_t const t = asn1_read_subid(subids);
    if (t < 0 || t > 0x7FFFFFFF) return 0;
    trunk = static_cast<int>(t);
  }
  uint32_t value = 0;
  if (!snmp_figure_source || !snmp_figure_source(n, trunk, value)) return 0;
  // Counters are unsigned 32-bit figures and are encoded as such.
  snmp_varbind(list, oid_element, value);
  return 1;
}

str snmp_answer(str const& request, str const& community) {
  if (request.empty()) return str();
  if (request[0] != tag_sequence) {
    log_line(log_snmp, 5, "SNMP: Not a SNMP PDU (packet ignored)");
    return str();
  }
  ber_reader outer(request);
  int tag = 0;
  str whole;
  str message;
  if (!outer.next(tag, whole, message)) {
    log_line(log_snmp, 5, "SNMP: Not a SNMP PDU (packet ignored)");
    return str();
  }
  // version 0 (SNMPv1), then the community (RFC 1157 §4).
  ber_reader fields(message);
  str version_element;
  str version;
  str community_element;
  str received_community;
  int version_tag = 0;
  int community_tag = 0;
  if (!fields.next(version_tag, version_element, version) || version_element != str("\x02\x01\x00", 3) ||
      !fields.next(community_tag, community_element, received_community) ||
      community_tag != tag_octets || received_community != community) {
    // The expected community is a password: it is not written to the log.
    log_line(log_snmp, 5, "SNMP: Expecting SNMPv1 community (packet ignored)");
    return str();
  }
  str pdu_element;
  str pdu;
  int pdu_tag = 0;
  if (!fields.next(pdu_tag, pdu_element, pdu) || pdu_tag != tag_get_request) {
    str extra;
    if (get_log_level(log_snmp) >= 9) extra = str_format("%h", str::arg_str(request));
    log_line(log_snmp, 5, "SNMP: Expecting GET (packet ignored)", extra);
    return str();
  }
  // request-id, error-status, error-index, variable bindings.
  ber_reader body(pdu);
  str request_id;
  str ignored;
  str status;
  str index;
  str list_element;
  str bindings;
  int id_tag = 0, status_tag = 0, index_tag = 0, list_tag = 0;
  if (!body.next(id_tag, request_id, ignored) || id_tag != tag_integer ||
      !body.next(status_tag, status, ignored) || !body.next(index_tag, index, ignored) ||
      !body.next(list_tag, list_element, bindings) || list_tag != tag_sequence) {
    log_line(log_snmp, 5, "SNMP: Not a SNMP PDU (packet ignored)");
    return str();
  }
  str answers;
  ber_reader list(bindings);
  str binding_element;
  str binding;
  int binding_tag = 0;
  int position = 0;
  while (list.next(binding_tag, binding_element, binding)) {
    position++;
    str oid_element;
    if (binding_tag == tag_sequence) {
      ber_reader parts(binding);
      str oid;
      int oid_tag = 0;
      if (parts.next(oid_tag, oid_element, oid) && snmp_get_value(oid_element, answers)) continue;
    }
    log_line(log_snmp, 8,
             str_format("SNMP: Received unknown object identifier %h", str::arg_str(oid_element)));
    // RFC 1157 §4.1.2: noSuchName, the index of the first variable not
    // served, and the variables as they came, so that a manager names the
    // object instead of taking an empty answer for success.
    str const response = request_id + element(tag_integer, asn1_int_bytes(snmp_no_such_name)) +
                         element(tag_integer, asn1_int_bytes(position)) + list_element;
    return element(tag_sequence,
                   version_element + community_element + element(tag_get_response, response));
  }
  str const response = request_id + str("\x02\x01\x00\x02\x01\x00", 6) + element(tag_sequence, answers);
  return element(tag_sequence, version_element + community_element + element(tag_get_response, response));
}

void snmp_request(udp& socket, str const& datagram, ip_port const& source) {
  str const trusted = ctrl_read_registry(setting::snmp_trusted_ip).trim(" \t\r\n");
  if (!ip_in_list(source.adr, trusted)) {
    log_line(log_snmp, 5,
             str_format("SNMP: Received packet from non-trusted source %s",
                        str::arg_str(ip_port_to_str(source))));
    return;
  }
  str const answer = snmp_answer(datagram, ctrl_read_registry(setting::ip_snmp_community));
  if (answer.empty()) return;
  socket.set_destination(source);
  socket.send(answer);
}

}  // namespace vantrel
