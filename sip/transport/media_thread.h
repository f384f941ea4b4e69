#pragma once
// The media thread of the engine half: one poll over the media sockets of
// every call leg in use (RTP, RTCP, pass-through ports, T.38) and the other
// media sockets (music on hold, multicast), with rtp_timeout_queue run
// between the waits. It answers ICE connectivity checks on a leg's IPv4 RTP
// socket, relays pass-through streams to the listening legs and feeds the
// CPU meter. Holds srv_run_mutex except while it waits.

#include <atomic>

#include "foundation/str.h"
#include "foundation/timestamp.h"
#include "net/ip_port.h"

namespace vantrel {

// The thread body; never returns.
[[noreturn]] void run_pbxsrv_rtp();
// The same body, returning once `stop` is set (tests); it is seen within
// 200 ms, or at once after rtp_timeout_queue.wake() while nothing is
// watched.
void run_media_thread_until(std::atomic<int> const& stop);

// An ICE connectivity check (a STUN message) received on the IPv4 RTP
// socket of a leg: verified, answered and followed by a check of our own.
// srv_run_mutex held.
void media_connectivity_check(int leg, str const& datagram, ip_port const& source);

}  // namespace vantrel
