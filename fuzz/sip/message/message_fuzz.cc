// Fuzz target: SIP message parsing, the fault check of a received request
// (as a datagram and as a stream message), every lazily read value, and
// printing for IPv4 and IPv6 destinations over UDP and TLS, then parsing the
// print.
#include <cstddef>
#include <cstdint>

#include "sip/message/request_faults.h"
#include "sip/message/sip_message.h"

using namespace vantrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  sip_message m(str(data, static_cast<int>(size)));
  (void)find_request_fault(m, 1);
  (void)find_request_fault(m, 0);
  (void)m.uri.get_host();
  (void)m.uri.get_user();
  (void)m.from.display_name();
  (void)m.from.tag();
  (void)m.to.parameters_text();
  for (from_to_spec const& c : m.contacts) (void)c.addr_spec().get_parameter(str("transport"));
  for (from_to_spec const& r : m.routes) (void)r.format();
  (void)m.get_header_values(str("Allow"));
  (void)m.get_header_values(str("Contact"));
  (void)m.matches(m);
  static str const v4("\x7f\x00\x00\x01", 4);
  static str const v6("\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x01", 16);
  str printed = sip_message::serialize(m, v4, transport_type(transport_type::udp), 4000);
  sip_message again(printed);
  (void)sip_message::serialize(again, v6, transport_type(transport_type::tls), 4002);
  return 0;
}
