// Fuzz target: bytes received on a SIP TCP connection, handed to the
// stream framing in two reads cut where the first byte says (SIP
// messages, keep-alive white space, STUN messages and tunnel packets).
// The record has no socket: answers only reach the log.
#include <cstddef>
#include <cstdint>

#include "config/run_mutex.h"
#include "net/address_list.h"
#include "sip/transport/connection.h"

using namespace vantrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 70000) return 0;
  str const bytes(data + 1, static_cast<int>(size - 1));
  int const cut = bytes.empty() ? 0 : (data[0] * 257) % (bytes.length() + 1);
  srv_run_mutex.lock("fuzz", __LINE__);
  sip_connection connection{tcp::connection(), 1};
  connection.name = str("192.0.2.7:5060");
  connection.outbound = data[0] & 1;
  if (sip_stream_input(connection, bytes.leftstr(cut)))
    (void)sip_stream_input(connection, bytes.midstr(cut));
  srv_run_mutex.unlock("fuzz", __LINE__);
  return 0;
}
