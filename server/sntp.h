#pragma once
// The SNTP server (the client/server mode of NTP, RFC 4330) that lets phones
// take their clock from the exchange, and the wall-clock reader `unix_time`.
// Threads: the sockets are used by the main thread only, under
// ctrl_run_mutex.

#include <cstdint>

#include "foundation/str.h"
#include "net/ip_port.h"
#include "net/udp.h"

namespace vantrel {

// Size of a request and of a reply.
constexpr int sntp_packet_size = 48;

// The sockets of the setting `ip_ntp_port`; closed until `sntp_open`.
extern udp sntp_socket4;
extern udp sntp_socket6;

// Opens the sockets when `ip_ntp_port` holds a port number (each family
// only while its switch is on).
void sntp_open();
// Answers one request from `source` (RFC 4330 §5), from the socket of the
// source's family; requests shorter than 48 bytes or not in client mode get
// no answer.
void sntp_reply(str const& request, ip_port const& source);

// The 48-byte reply to `request` at the wall-clock time `now_ms`
// (milliseconds since 1970), with `reference` as the reference identifier
// (4 bytes); empty when the request is not a client request.
str sntp_build_reply(str const& request, uint64_t now_ms, str const& reference);

// The time server a phone at `device` (an address text) should use: this
// exchange when `ip_ntp_port` holds a port number, else the setting
// `ntp_host`.
str ntp_server_for(str const& device);

// Whole seconds since 1970.
int64_t unix_time();

}  // namespace vantrel
