#pragma once
// A minimal SNMPv1 agent (RFC 1157): GetRequest only, every value an
// INTEGER under 1.3.6.1.4.1.<enterprise>.1.<id>[.<trunk>]. The BER codec and
// the answer builder are pure; `snmp_request` adds the source check and the
// socket. Threads: main thread only, under ctrl_run_mutex.

#include <cstdint>

#include "foundation/str.h"
#include "net/ip_port.h"
#include "net/udp.h"

namespace vantrel {

// The private enterprise number of the OID subtree (the number IANA keeps
// for documentation; a shipping vendor puts its own here).
constexpr int snmp_enterprise = 32473;

// Figure ids of the subtree.
enum snmp_id : int {
  snmp_calls = 1,
  snmp_registrations = 2,
  snmp_messages = 3,
  snmp_calls_unconnected = 4,
  snmp_calls_connected = 5,
  snmp_media_load = 6,
  snmp_emails_sent = 7,
  snmp_emails_failed = 8,
  snmp_email_last_failed = 9,
  snmp_sip_received = 10,
  snmp_sip_sent = 11,
  snmp_memory = 12,
  snmp_legs = 13,
  snmp_trunk_legs = 14,
  snmp_trunk_status = 15,
  snmp_uptime = 16,
  snmp_rtp_timeouts = 17,
  snmp_call_timeouts = 18,
  snmp_idle_registrations = 19,
  snmp_id_limit = 19,
};

// Reads figure `id` (for 14 and 15 of the trunk row `trunk`) into `value`;
// returns 0 when the trunk does not qualify (the reader logs why).
using snmp_figure_reader = int (*)(int id, int trunk, uint32_t& value);
// Installed at start-up; null answers no OID.
extern snmp_figure_reader snmp_figure_source;
// The reader over the configuration tables and the counters that other
// subsystems keep (ids 4 to 11, 17 and 18, through their hooks in
// server/hooks.h; an absent owner counts 0).
int snmp_read_figure(int id, int trunk, uint32_t& value);

// Shortest big-endian two's-complement bytes of `v` (at least one byte).
str asn1_int_bytes(int64_t v);
// A BER length: one byte below 128, else 0x80 + count and the bytes.
str asn1_length(int n);
// One sub-identifier read in base 128 from the front of `text`, removing its
// bytes; -1 when it is truncated or longer than 32 bits.
int64_t asn1_read_subid(str& text);
// Appends the binding of `oid_element` (tag, length and value as received)
// to an INTEGER value.
void snmp_varbind(str& list, str const& oid_element, int64_t value);
// The error-status of a GetResponse naming a variable the agent does not
// serve (RFC 1157 §4.1.1).
constexpr int snmp_no_such_name = 2;

// Appends the binding of one requested OID element; 1 when served, 0 for an
// object the agent does not serve (id 0 included).
int snmp_get_value(str const& oid_element, str& list);
// Checks the source against the setting `snmp_trusted_ip` and answers a
// valid request from `socket` to the source. An empty list trusts nobody.
void snmp_request(udp& socket, str const& datagram, ip_port const& source);
// The GetResponse for `request` when it is a valid GetRequest with the
// community `community`; empty (and a log line) otherwise. When a variable
// is not served, the answer carries noSuchName, the variable's index
// (counting from 1) and the request's variable bindings unchanged.
str snmp_answer(str const& request, str const& community);

}  // namespace vantrel
