#pragma once
// INVITEs inside a call port's dialog: answering the first INVITE and every
// re-INVITE by the state code, hold and resume of the peer, UPDATE, sending
// the port's description as an answer or a new offer (`update_session`),
// the relayed offer of a linked port, and the sender choice of
// SendReinvite. Everything expects srv_run_mutex held.

#include "sip/message/sdp.h"

namespace vantrel {

class call_port;

// An INVITE of the port's dialog (stored as `last_invite`).
void handle_invite(call_port& port);
// An UPDATE of the port's dialog (stored as `current_request`).
void handle_update(call_port& port);
// Sends the port's description: the answer to a pending INVITE, or a new
// offer by UPDATE or re-INVITE.
void update_session(call_port& port);
// The new offer that SendReinvite asks of a port linked to exactly one
// other: picks which of the two sends it, or refuses with a log line.
void send_reinvite(call_port& port);
// The description relayed to the port's peer from its first linked port
// (with the port's own session id and next version); an empty description
// when the port has no linked port.
sdp relay_offer(call_port& port);

// The RTP time-out of a setting in seconds: below 10 counts as 10.
int rtp_timeout_seconds(int setting_index);

}  // namespace vantrel
