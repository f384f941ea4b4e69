#pragma once
// What the SIP transport calls in the layers above it, one group per owner
// (foundation/hooks.h): the call legs, the media code, the registrar's
// trunks, and the transaction, dispatch and connection units that later join
// this folder. Each owner installs its group whole in its
// install_<owner>_hooks() before the engine threads start; every call goes
// through call_hook, which falls back to the defaults: the least forms the
// transport needs until the owner exists (see README.md). Read without a
// lock once the threads run.

#include <vector>

#include "foundation/hooks.h"
#include "foundation/str.h"
#include "foundation/timestamp.h"
#include "net/ip_port.h"
#include "net/udp.h"

namespace vantrel {

class sip_message;
struct leg_media;
struct tcp_tls_socket;

// ---- call legs ------------------------------------------------------------------
// Every function runs with srv_run_mutex held; a leg is named by its index
// 0..511.
struct call_leg_hooks {
  // Builds the 512 legs once, before any engine thread starts.
  void (*make_call_ports)() = nullptr;
  // The first leg of the Call-ID whose local tag equals `local_tag` (when
  // not empty) or whose remote tag equals `remote_tag` (when not empty); -1.
  int (*find_port)(str const& call_id, str const& local_tag, str const& remote_tag) = nullptr;
  // The leg's tenant domain (0 or less: none).
  int (*leg_domain)(int leg) = nullptr;
  // Appends a packet to the leg's own SIP trace (and logs it when the
  // dialog switch or the watch list says so, unless `first` is 1).
  void (*add_sip_trace)(int leg, str const& packet, str const& direction, str const& peer,
                        int first) = nullptr;
  // The indexes of the legs in use, in the order of the Call-ID map.
  void (*legs_in_use)(std::vector<int>& out) = nullptr;
  // The media part of a leg; never null for 0..511.
  leg_media* (*media)(int leg) = nullptr;
  // 1 while the leg is in use.
  int (*in_use)(int leg) = nullptr;
  int (*sending)(int leg) = nullptr;
  int (*do_rtcp_xr)(int leg) = nullptr;
  // One datagram of the leg's RTP socket (`samples`: arrival time in 8 kHz
  // units while RTCP-XR is on, else 0), of its RTCP socket.
  void (*receive_rtp)(int leg, str const& data, ip_port const& source, rtimestamp arrival,
                      int samples) = nullptr;
  void (*receive_rtcp)(int leg, str const& data, ip_port const& source,
                       rtimestamp arrival) = nullptr;
  // Ends the leg because the media thread is overloaded.
  void (*drop_call_for_cpu)(int leg, int cpu, int threshold, int calls) = nullptr;
};
extern hook_set<call_leg_hooks> call_leg_hook;

// ---- media --------------------------------------------------------------------------
// A socket the media thread watches besides the legs' (music-on-hold
// streams, multicast sending sockets): each datagram goes to `serve` with
// `tag`, or is read and dropped when `serve` is null.
struct other_media_socket {
  udp socket;
  void (*serve)(int tag, str const& data, ip_port const& source) = nullptr;
  int tag = 0;
};
struct media_hooks {
  // One datagram of a leg's T.38 socket.
  void (*receive_t38)(int leg, str const& data, ip_port const& source,
                      rtimestamp arrival) = nullptr;
  // Appends the music-on-hold sockets, then the IPv4 and the IPv6
  // multicast sockets, in that order.
  void (*other_media_sockets)(std::vector<other_media_socket>& out) = nullptr;
};
extern hook_set<media_hooks> media_hook;

// ---- registrar and trunks ------------------------------------------------------------
struct registrar_hooks {
  // A classic STUN Binding success response received on a SIP UDP socket:
  // handed to every trunk whose last Binding request carried the same
  // transaction id (bytes 4 to 19).
  void (*trunk_stun_responses)(str const& datagram) = nullptr;
};
extern hook_set<registrar_hooks> registrar_hook;

// ---- transactions, dispatch and connections (this folder, later units) ---------------
struct transport_hooks {
  // 1 when the transaction layer has already seen the message (it then
  // goes no further).
  int (*message_repetition)(sip_message& message, str const& transport) = nullptr;
  // A received request, with its text and the authenticated flag.
  void (*travel_forward)(sip_message& message, str const& text, int authenticated) = nullptr;
  // A received response.
  void (*travel_backward)(sip_message& message) = nullptr;
  // Accepts one connection on a SIP listening socket.
  void (*fork_sip_tcp)(tcp_tls_socket& listener) = nullptr;
  // A destination refused a datagram (from the socket's error queue).
  void (*on_connection_refused)(str const& transport, ip_port const& destination) = nullptr;
  // Routes a pending packet again (a DNS answer or give-up is cached).
  void (*route_pending_packet)(int packet) = nullptr;
  // The SIP TCP/TLS connections by name (peer "address:port"): send a
  // text (1 when the connection exists), its local address (1 when it
  // exists), its kind (-1 unknown, 0 TCP, 1 TLS).
  int (*connection_send)(str const& name, str const& text) = nullptr;
  int (*connection_local)(str const& name, ip_port& local) = nullptr;
  int (*connection_is_tls)(str const& name) = nullptr;
  // Number of SIP connection threads.
  int (*connection_thread_count)() = nullptr;
};
extern hook_set<transport_hooks> transport_hook;

}  // namespace vantrel
