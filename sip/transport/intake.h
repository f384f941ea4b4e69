#pragma once
// The one door of every received SIP text (`receive_packet`): sender
// filter, parse, keep-alive answers, call-leg lookup, trace, repetition
// check, then request or response dispatch. Beside it the three small
// services of the same road: the received/rport marks of a request's top
// Via, the last step of every transmission (`send_on_interface`) and the
// Contact URI that fits a socket. Everything runs with srv_run_mutex held,
// but for `parse_received`.

#include <cstdint>

#include "foundation/str.h"
#include "net/ip_port.h"
#include "sip/message/sip_uri.h"

namespace vantrel {

class sip_message;

// `socket`: the socket name ("udp:N", a connection's "address:port", "t:"
// and a connection name, or empty for texts call control injects);
// `transport`: "udp", "tcp" or "tls"; `authenticated`: 1 only for texts
// call control injects; `checked_source`: when given, the address the
// sender filter and the failure counts judge instead of `source` (a tunnel
// packet's claimed source only routes the answers).
void receive_packet(str const& socket, str const& text, ip_port const& source, str const& transport,
                    int authenticated, ip_port const* checked_source = nullptr);
// receive_packet in two steps, so that a thread may parse without
// srv_run_mutex: `parse_received` (no lock needed) applies the length
// check and the sender filter and parses into `message`, false when the
// text is dropped; `dispatch_received` (srv_run_mutex held) does the rest
// with the same arguments.
bool parse_received(str const& socket, str const& text, ip_port const& source, str const& transport,
                    ip_port const* checked_source, sip_message& message);
void dispatch_received(sip_message& message, str const& socket, str const& text,
                       ip_port const& source, str const& transport, int authenticated);
// A text whose framing failed (a datagram shorter than its Content-Length,
// a length that is no number or given twice with different values): when
// it is a request with a Via, answered with the fault, never handled.
void refuse_unframed_request(str const& socket, str const& text, ip_port const& source,
                             str const& transport);
// Marks the request's top Via with the source it really came from
// (RFC 3261 §18.2.1, RFC 3581 rport).
void set_via_received(sip_message& request, ip_port const& source);
// Puts a text on a SIP UDP socket, a TCP/TLS connection or a tunnel.
void send_on_interface(str const& socket, ip_port const& destination, str const& text,
                       transport_type const& transport);
// The Contact URI that fits the socket (address placeholders, transport
// parameter on TCP/TLS connections).
sip_uri sip_get_contact(str const& socket);

// Counts of SIP texts taken in and sent (statistics and SNMP).
uint64_t sip_packets_received();
uint64_t sip_packets_sent();
// The send path of the transaction layer counts its own sends here.
void count_sip_packet_sent();

}  // namespace vantrel
