#pragma once
// RTCP of a call port: its media timer (the first report 100 ms after the
// media starts, then one every 5 s), the compound report it sends (sender
// report, SDES with the CNAME, RTCP-XR), the BYE at the end of a media
// session, SRTCP protection, and what it takes from the peer's RTCP
// (sender reports, XR blocks). Runs on the media thread, the BYE on the SIP
// threads; every function expects srv_run_mutex held.

#include "foundation/str.h"
#include "foundation/timestamp.h"
#include "net/ip_port.h"

namespace vantrel {

class call_port;

// Seconds between 1900 (NTP) and 1970.
inline constexpr uint32_t ntp_unix_offset = 2208988800u;

// Arms the port's media timer for its first report, 100 ms from now.
void start_media_port_timer(call_port& port);
// The timer's callback: the report, a comfort-noise packet on a relayed
// stream quiet for more than 5 s, the next run in 5 s. Indexes outside
// 0..511 and free ports are left alone and not re-armed.
void media_port_timer(int index);

// The periodic compound packet (SR, SDES, XR), sent; nothing while a T.38
// session runs.
void send_rtcp_report(call_port& port);
// The same packet, unprotected, at the given wall-clock and monotonic time.
str build_rtcp_report(call_port& port, atimestamp now, rtimestamp mono);
// Sets the length field (32-bit words minus one) and pads with zero bytes
// to a multiple of 4; an empty packet stays empty.
str finish_rtcp_packet(str const& packet);
// Protects a compound packet as SRTCP when the port sends SRTP and sends it
// to the port's RTCP destination (nothing without one).
void send_rtcp_packet(call_port& port, str const& compound);
// One BYE per media start, with the reason text.
void send_rtcp_bye(call_port& port, str const& reason);

// One datagram of the port's RTCP socket: SRTCP checked and decrypted,
// then sender reports and XR blocks of the peer's stream taken, every
// sub-packet read only within the datagram.
void receive_rtcp(call_port& port, str const& datagram, ip_port const& source, rtimestamp arrival);
// A sender report (whole sub-packet) of the peer: LSR, jitter and round
// trip of the report blocks about this port's stream.
void process_sender_report(call_port& port, str const& report, atimestamp now);

}  // namespace vantrel
