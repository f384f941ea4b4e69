#pragma once
// What the SIP transport calls in the layers above it, one group per owner
// (foundation/hooks.h): the call legs, the media code, the registrar's
// trunks, and the transaction, dispatch and connection units that later join
// this folder. Each owner installs its group whole in its
// install_<owner>_hooks() before the engine threads start; every call goes
// through call_hook. Only the transaction, dispatch and connection group has
// defaults (this folder's own units); an entry of another group left null is
// skipped, and the lookups below answer "none" without their owner. Read
// without a lock once the threads run.

#include <vector>

#include "foundation/hooks.h"
#include "foundation/str.h"
#include "foundation/timestamp.h"
#include "net/ip_port.h"
#include "net/udp.h"

namespace vantrel {

class sip_message;
struct leg_media;
struct pending_packet;
struct tcp_tls_socket;

// What the dispatcher found out about a new call for its leg.
struct new_call_setup {
  str trunk;           // "lo" for a tolerated loop, else the caller's trunk (may be empty)
  int authenticated = 0;  // vouched for by call control
  str outbound_proxy;  // requests to the caller go through it when not empty
  str remote_ice_ufrag, local_ice_ufrag, remote_ice_pwd, local_ice_pwd;
};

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
  // The leg's Call-ID (empty when not in use).
  str (*leg_call_id)(int leg) = nullptr;
  // The mark that the leg's signalling runs through the control protocol
  // (1 when its INVITE came in a control-protocol Invite).
  int (*control_signalled)(int leg) = nullptr;
  // Opens the leg's media ports when it has none; its local media port.
  int (*allocate_rtp_ports)(int leg) = nullptr;
  // 1 once the call was answered (the leg has a connect time).
  int (*connected)(int leg) = nullptr;
  // Ends the leg at once (reason "timeout", DialogHangup, released).
  void (*ack_timeout_release)(int leg) = nullptr;
  // Ends the leg's call by its state with the reason.
  void (*disconnect_call_port)(int leg, str const& reason) = nullptr;
  // The leg's own handling of a response.
  void (*handle_call_port_response)(int leg, sip_message& response) = nullptr;
  // The reason text of the leg's end and its quality report.
  str (*disconnect_reason)(int leg) = nullptr;
  str (*quality_report)(int leg) = nullptr;
  // Notes the time from the leg's BYE to its final response.
  void (*measure_disconnect_delay)(int leg) = nullptr;
  // Releases the leg.
  void (*erase_call_port)(int leg) = nullptr;
  // Request dispatch: the leg's local tag; a free leg for a new call's
  // Call-ID and local tag (-1: none free); the new call's leg prepared from
  // its INVITE; the "100 Trying sent" mark cleared; a request handed to the
  // leg (1 when the leg's credential check answered it itself: 401/403);
  // the leg's state code.
  str (*local_tag)(int leg) = nullptr;
  int (*allocate_call_port)(str const& call_id, str const& local_tag) = nullptr;
  void (*prepare_new_call)(int leg, sip_message& request, str const& text,
                           new_call_setup const& setup) = nullptr;
  void (*clear_trying)(int leg) = nullptr;
  int (*handle_call_port_request)(int leg, sip_message& request) = nullptr;
  int (*state_code)(int leg) = nullptr;
};
extern hook_set<call_leg_hooks> call_leg_hook;

// find_port and allocate_call_port; -1 without call legs installed.
int find_leg_port(str const& call_id, str const& local_tag, str const& remote_tag);
int allocate_leg_port(str const& call_id, str const& local_tag);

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
  // transaction id (bytes 4 to 19). Empty in the program: a trunk's STUN
  // keep-alive waits for no answer and nothing learns the trunk's mapped
  // address from one (sip/registrar/trunk_keepalive.cc), so the response is
  // dropped; tests install it to see the SIP thread hand it on.
  void (*trunk_stun_responses)(str const& datagram) = nullptr;
  // The name of the trunk whose registration uses the Call-ID; empty when
  // none.
  str (*find_from_index)(str const& call_id) = nullptr;
  // A response to the trunk's REGISTER.
  void (*trunk_register_response)(str const& trunk, sip_message& response) = nullptr;
  // A response handed to every Lync-type client whose REGISTER (SERVICE)
  // uses the response's Call-ID, in client-name order.
  void (*lync_register_responses)(sip_message& response) = nullptr;
  void (*lync_service_responses)(sip_message& response) = nullptr;
  // A destination found by a trunk's DISCOVER packet.
  void (*add_to_trusted)(str const& trunk, transport_type const& transport,
                         ip_port const& destination) = nullptr;
  // An address ("address" or "address:port") found by a trunk's DISCOVER
  // packet for its inbound list, and the end of that packet's program
  // (1 when the trunk exists).
  void (*add_to_inbound)(str const& trunk, str const& address) = nullptr;
  int (*finish_trusted_address)(str const& trunk) = nullptr;
  // The registration binding of a Call-ID: its domain (0: none), -1 when
  // there is no such binding; and its removal.
  int (*registration_domain)(str const& call_id) = nullptr;
  void (*remove_registration)(str const& call_id) = nullptr;
  // Sets a trunk's status; 1 when the trunk exists.
  int (*set_trunk_status)(str const& trunk, int value) = nullptr;
  // 1 when a Lync-type client of that name exists; signs a message for it
  // (adds the real Authorization header).
  int (*is_lync_client)(str const& name) = nullptr;
  void (*ntlm_sign_message)(sip_message& message, str const& client) = nullptr;
  // Adds credentials answering the response's WWW-Authenticate (else
  // Proxy-Authenticate) challenges to the request; 1 when it added some.
  int (*answer_challenge)(sip_message const& response, sip_message& request, str const& user,
                          str const& password, int leg) = nullptr;
  // Bindings, for the request dispatch: 1 when an accepted binding at the
  // request's TLS source vouches for its From (or P-Preferred-Identity);
  // a REGISTER or SUBSCRIBE with exactly one usable contact; whether a
  // Call-ID is a binding's; whether a source key holds bindings; the
  // binding a request was sent from; a binding's transport name.
  // `handle_registration` takes the request over: the caller does not read
  // it afterwards.
  int (*authenticated_by_transport)(sip_message& request) = nullptr;
  void (*handle_registration)(sip_message&& request) = nullptr;
  int (*is_binding)(str const& call_id) = nullptr;
  int (*source_registered)(str const& source_key) = nullptr;
  str (*find_request_registration)(sip_message const& request) = nullptr;
  str (*binding_transport)(str const& call_id) = nullptr;
  // The trunk a request comes from (empty: none) and its credential check
  // of a MESSAGE (1 when it answered the request itself).
  str (*find_trunk)(sip_message const& request) = nullptr;
  int (*trunk_request_auth)(str const& trunk, sip_message& request) = nullptr;
};
extern hook_set<registrar_hooks> registrar_hook;

// registration_domain; -1 (no binding) without the registrar installed.
int registration_domain_of(str const& call_id);

// ---- transactions, dispatch and connections (this folder, later units) ---------------
struct transport_hooks {
  // 1 when the transaction layer has already seen the message (it then
  // goes no further).
  int (*message_repetition)(sip_message& message, str const& transport) = nullptr;
  // A received request, with its text and the authenticated flag.
  void (*travel_forward)(sip_message& message, str const& text, int authenticated) = nullptr;
  // A received response.
  void (*travel_backward)(sip_message& message) = nullptr;
  // Accepts one connection on a SIP listening socket: 1 when one was
  // taken (served or closed), 0 when none was waiting.
  int (*fork_sip_tcp)(tcp_tls_socket& listener) = nullptr;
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
  // A call was answered over the connection: its idle time-out, while
  // still the initial one, becomes `seconds`.
  void (*connection_keep_for_call)(str const& name, int seconds) = nullptr;
  // Transmits a pending packet to its current destination with the trace
  // direction ("Tx" first transmission, "Tr" repetition).
  void (*send_a_packet)(pending_packet& packet, str const& direction) = nullptr;
  // The registration Call-IDs a TCP/TLS connection keeps (each binding is
  // removed when the connection closes): add one, with the outbound mark
  // that turns on the answering of keep-alive line breaks when `outbound`
  // is 1 (1 when the connection exists); remove one; list them.
  int (*connection_add_registration)(str const& name, str const& call_id, int outbound) = nullptr;
  void (*connection_remove_registration)(str const& name, str const& call_id) = nullptr;
  void (*connection_registrations)(str const& name, std::vector<str>& out) = nullptr;
  // Raises the connection's idle time-out to `seconds` when it is lower.
  void (*connection_raise_idle)(str const& name, int seconds) = nullptr;
};
extern hook_set<transport_hooks> transport_hook;

// ---- engine events to the control half -------------------------------------------------
struct control_event_hooks {
  // DialogHangup: the leg ended with the reason and its quality report.
  void (*out_dialog_hangup)(int leg, str const& reason, str const& report) = nullptr;
  // SipResponse: a SIP text for a leg signalled through the control protocol.
  void (*out_sip_response)(str const& text) = nullptr;
};
extern hook_set<control_event_hooks> control_event_hook;

}  // namespace vantrel
