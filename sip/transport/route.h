#pragma once
// Destination resolution of pending packets: `route_pending_packet` works
// through a packet's route steps ("url", "naptr", "naptrs", "enum", "srv",
// "aaaa", "a", "discover" and the transport steps "udp", "tcp", "tls") in
// the manner of RFC 3263, one step at a time, until the packet is
// transmitted, waits for a DNS answer, or runs out of steps. Lookups only
// read the resolver's cache; a miss starts a query and the resolver routes
// the packet again once the answer (or its give-up) is cached.
// Everything runs with srv_run_mutex held.

#include <vector>

#include "config/run_mutex.h"
#include "foundation/str.h"

namespace vantrel {

struct pending_packet;

void route_pending_packet(int number);

// Step handlers: `step` is a copy of the front step. 1 stops the loop (the
// packet was transmitted or waits for DNS), 0 goes on with whatever is at
// the front now (the handler removed its own step).
int resolve_url_step(int number, pending_packet& packet, str const& step);
int resolve_discover_step(int number, pending_packet& packet, str const& step);
// `secure` 1: "naptrs" (SIPS only); 0: "naptr", or ENUM when the step's
// first word is "enum".
int resolve_naptr_step(int number, pending_packet& packet, str const& step, int secure);
int resolve_srv_step(int number, pending_packet& packet, str const& step);
int resolve_a_step(int number, pending_packet& packet, str const& step);
int resolve_aaaa_step(int number, pending_packet& packet, str const& step);
// "udp|tcp|tls ADDRESS PORT": fixes transport and destination, transmits
// (1) or, for a trunk's DISCOVER packet, records the destination (0).
int send_udp_step(int number, pending_packet& packet, str const& step);
int send_tcp_step(int number, pending_packet& packet, str const& step);
int send_tls_step(int number, pending_packet& packet, str const& step);
// Writes the packet's message to its destination over its transport with
// the trace direction ("Tx", "Tr"): a SIP UDP socket, the open connection
// of that name, or, for a request, a new outgoing connection. Failures
// show only in the log (the transaction then times out).
void send_a_packet(pending_packet& packet, str const& direction) VANTREL_REQUIRES(srv_run_mutex);

// The lines of a cached SRV (`srv` 1) or NAPTR (0) answer in ascending key
// order: first field << 16 plus, for NAPTR, the preference, for SRV a
// random term from 0 to the weight. NAPTR lines with equal keys: the later
// one wins. SRV lines with equal keys are all kept, in answer order.
std::vector<str> sort_dns_records(str const& text, int srv);
// 1 when one of the services' tokens (split at ':' and '+') is "sip" or
// "sips", case ignored.
int is_sip_naptr_service(str const& services);
void parse_naptr_flags(str const& flags, int& s, int& a, int& u, int& p);
// Digits and dots with exactly three dots; hex digits and colons with at
// least one colon.
int looks_like_ipv4_literal(str const& text);
int looks_like_ipv6_literal(str const& text);

}  // namespace vantrel
