#pragma once
// The media ports of a call port and its outgoing RTP: the even/odd UDP pair
// it owns (IPv4 and, when in use, IPv6 on the same number), where it sends
// to, and the one process-wide 10 ms clock that paces every started port.
// Every function expects srv_run_mutex held (next_rtp_batch asserts it).

#include <cstdint>
#include <vector>

#include "foundation/str.h"
#include "foundation/timestamp.h"
#include "net/ip_port.h"

namespace vantrel {

class call_port;
struct other_media_socket;

// A random even port in [begin, end). 0 takes the setting of the same name
// (port_begin, port_end), still 0 gives 49152 / 57344; a begin not below the
// end resets both. An odd begin is rounded up to the next even port so the
// result never falls below the configured range.
[[nodiscard]] int pick_rtp_port(int begin, int end);

// Opens the port's RTP (even) and RTCP (odd) sockets for each family in use,
// the same number on both families, when it has none yet; 10 attempts on
// fresh random ports. Returns the port's rtp_port (0 when it has none).
int allocate_rtp_ports(call_port& port);
// The same by index, for the transport's hook; 0 for a free or unknown port.
int allocate_rtp_ports_by_index(int index);

// Non-zero port, an address that is neither empty nor 0.0.0.0.
[[nodiscard]] bool is_usable_media_address(ip_port const& address);

// Re-evaluates where the port sends RTP (its latched source with symmetric
// RTP, else the address of the peer's description). True when a usable
// destination exists; an unusable candidate changes nothing.
bool update_rtp_destination(call_port& port);

// Starts the port's media (not for a state code of 300 or more) and runs a
// clock tick at once when the clock is idle.
void start_rtp(call_port& port);
// The clock steps the port from its next tick on, while it is in use and
// sending: start_rtp does this; a port set sending another way calls it.
void list_sending_port(call_port const& port);
// Starts the batch clock 10 ms from now unless its timer is pending.
void arm_rtp_batch_timer();
// One tick of the clock: every started port that is not passing its peer's
// packets through advances by 10 ms and sends when a packet time is full.
void next_rtp_batch();
// One packet time of one port.
void send_media_step(call_port& port);
// Where the port's stream changes between its own clocked packets and its
// peer's relayed ones after a pause (`since`: the last packet of the other
// kind), the time stamp moves on by the packet times that passed beyond the
// one it already counts, so the stream keeps the real elapsed sample count
// (RFC 3550 §5.1). Unset times change nothing.
void catch_up_tx_timestamp(call_port& port, rtimestamp since, rtimestamp now);
// Writes the RTP header (big-endian) before the payload, protects it with
// SRTP when the port has a send key, sends it on every selected path and
// advances the sequence number and time stamp.
void send_rtp_packet(call_port& port, str const& payload, int payload_type);
// The 12-byte RTP header (version 2, big-endian) with the port's sequence
// number (low 16 bits of tx_seq) and SSRC.
str rtp_header(call_port const& port, bool marker, int payload_type, uint32_t timestamp);
// Sends a finished datagram on every selected path (IPv4, IPv6, multicast);
// counts nothing.
void send_rtp_datagram(call_port& port, str const& datagram);
// One comfort-noise packet (payload type 13, level 0x28); the next voice
// packet carries the marker again.
void send_comfort_noise(call_port& port);

// The multicast send sockets: opened once from setting mcast_addresses
// before the threads start; a port in multicast mode sends through them.
void open_multicast_sockets();
void send_via_multicast_sockets(call_port& port, str const& datagram);
// The sockets the media thread watches besides the legs' own (installed as
// media_hooks::other_media_sockets): every open socket of the music-on-hold
// streams, whose datagrams go to their stream, then the IPv4 and the IPv6
// multicast send sockets, whose datagrams are read and dropped.
void other_media_sockets(std::vector<other_media_socket>& out);
// Closes the multicast sockets and forgets the bind addresses and the clock
// state (tests).
void reset_rtp_send_state();

}  // namespace vantrel
