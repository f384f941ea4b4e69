#pragma once
// The media wiring between call ports as call control decides it: which
// ports receive a port's media (linked ports), who listens in, conference
// membership, the announcement and music on hold, the SRTP profile and the
// send codec, and whether a port may pass its single peer's packets through
// unchanged. Transparent streams (fax, video) are relayed without decoding.
// Every function expects srv_run_mutex held.

#include <set>

#include "foundation/str.h"
#include "net/ip_port.h"

namespace vantrel {

class call_port;
struct leg_transparent_port;

// Port `other` starts hearing what `port` hears (monitoring, coaching);
// any index outside 0..511 is ignored.
void add_listener(call_port& port, int other);
void remove_listener(call_port& port, int other);

// `port`'s received media also goes to `other` / no longer does.
void add_rtp_dest(call_port& port, int other);
void remove_rtp_dest(call_port& port, int other);
// Replaces the linked ports. A set with an index outside 0..511 is refused
// whole ("Attempt to send to port N failed"); false then.
bool set_rtp_dests(call_port& port, std::set<int> const& others);

// Re-decides whether the port relays its single peer's packets unchanged.
void update_pass_through(call_port& port);

// Joins conference `number`, moves to it, or leaves (0); re-arms the RTP
// time-out from timeout_conference.
void set_conference(call_port& port, int number);

// Starts, changes or stops (empty text) the announcement: file names
// separated by blanks, opened through the kept cache when `cache` is set.
void set_play_files(call_port& port, str const& play_list, bool cache);
// Sets or clears (empty) the music on hold: a file, or "rtp:PORT" for a
// stream received on that local port.
void set_moh_file(call_port& port, str const& name);
// SRTP for the next session description ("RTP/SAVP" when on).
void set_srtp(call_port& port, bool on);
// The send codec, reported to call control (RtpSendCodec).
void set_send_codec(call_port& port, int codec);

// Where a transparent stream sends: kept once set unless `force`.
void set_transparent_destination(leg_transparent_port& stream, ip_port const& address, bool force);

// The port's transparent stream of `kind` (1 fax, 2 video; made on first
// use) sends to `destination` unless it already has a destination.
void set_transparent_stream_destination(call_port& port, int kind, ip_port const& destination);
// Opens the port's transparent stream of `kind` when its socket is closed:
// up to 10 ports picked from the range of `range_of`, bound to
// `bind_address` (the any-address of a family), with `range_of`'s
// type-of-service. Its local port number; -1 when no port could be opened
// ("Call port %d: Could not open a port for the %s stream").
int open_transparent_stream(call_port& port, int kind, call_port const& range_of, str const& bind_address);

}  // namespace vantrel
