#pragma once
// Datagrams with the time the system received them, so that a reader can
// tell how long each waited in the socket's queue (a busy SIP thread sheds
// requests whose sender has already sent them again).
// Thread-safety: as `udp::receive_batch`, one reading thread per socket.

#include <cstdint>
#include <vector>

#include "net/udp.h"

namespace vantrel {

// Asks the system to stamp every datagram the socket receives from now on
// with its arrival time. false (and a log line) when the socket is not open
// or refused.
[[nodiscard]] bool set_receive_stamps(udp& socket);

// As `udp::receive_batch`; `received_ns` (cleared first) then holds, for
// each datagram appended to `out`, its arrival time on CLOCK_REALTIME in
// nanoseconds, 0 when the system gave none (stamps not asked for).
int receive_batch_stamped(udp& socket, udp_batch_space& space, std::vector<udp_datagram>& out,
                          std::vector<int64_t>& received_ns);

}  // namespace vantrel
