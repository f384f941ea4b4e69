// Fuzz target: one datagram on a SIP UDP socket (classic STUN, keep-alive
// answers, parse, leg lookup, trace, Via marks and dispatch to the
// stand-ins), from an IPv4 or an IPv6 sender chosen by the first byte.
#include <cstddef>
#include <cstdint>

#include "config/run_mutex.h"
#include "foundation/address.h"
#include "net/udp.h"
#include "sip/transport/sip_thread.h"

using namespace vantrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  static udp unopened;
  static ip_port const v4(parse_ip_adr("192.0.2.7"), 5060);
  static ip_port const v6(parse_ip_adr("2001:db8::7"), 5060);
  str const datagram(data + 1, static_cast<int>(size - 1));
  srv_run_mutex.lock("fuzz", __LINE__);
  handle_sip_datagram(str("udp:1"), unopened, datagram, (data[0] & 1) ? v6 : v4);
  srv_run_mutex.unlock("fuzz", __LINE__);
  return 0;
}
