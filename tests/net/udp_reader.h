#pragma once
// Helpers of the tests that read what UDP senders sent: a bounded wait for
// a readable socket and everything waiting on a reader, as
// "<sender port>:<text>" in arrival order.
#include <poll.h>

#include <string>
#include <vector>

#include "foundation/address.h"
#include "net/udp.h"

namespace vantrel::testing_udp {

inline bool readable(udp& u, int ms) {
  pollfd p{u.get_socket(), POLLIN, 0};
  return poll(&p, 1, ms) == 1;
}

// Reads until nothing more arrives for `quiet_ms`.
inline std::vector<std::string> drain(udp& reader, int quiet_ms = 200) {
  std::vector<std::string> out;
  udp_batch_space space(64);
  std::vector<udp_datagram> got;
  while (readable(reader, quiet_ms)) reader.receive_batch(space, got);
  for (auto const& d : got) out.push_back(std::to_string(d.from.port) + ":" + std::string(d.data.view()));
  return out;
}

// Opens a reader and two senders on 127.0.0.1 (the reader with a large
// receive queue); the reader's address, or port 0 when a socket failed.
inline ip_port open_reader_and_senders(udp& reader, udp& first, udp& second) {
  str const loopback = parse_ip_adr(str("127.0.0.1"));
  if (reader.open_port(0, loopback, 1) != 1 || first.open_port(0, loopback, 1) != 1 ||
      second.open_port(0, loopback, 1) != 1)
    return ip_port();
  (void)reader.set_receive_queue(8 << 20);
  return ip_port(loopback, reader.get_port());
}

}  // namespace vantrel::testing_udp
