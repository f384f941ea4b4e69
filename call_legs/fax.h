#pragma once
// T.38 fax reception on a call port: starting the port's receiver (the
// StartT38 request, or the peer's own T.38 offer), the description the port
// offers or answers for it, its 20 ms tick, and the datagrams of the
// sockets it takes over from RTP. Everything expects srv_run_mutex held.

#include "foundation/str.h"
#include "foundation/timestamp.h"
#include "net/ip_port.h"
#include "sip/message/sdp.h"

namespace vantrel {

class call_port;

// StartT38: nothing when the receiver already runs; otherwise the receiver
// takes the RTP sockets, the port's media become one T.38 description, and
// a re-INVITE offers it.
void start_t38(call_port& port, str const& file);
// 1 for a media line "image" over "udptl".
bool is_t38_media(m_line const& line);
// A T.38 offer of the peer on an established dialog without linked ports:
// the receiver starts with a new "fax-%d.pdf" name and the answer waits for
// the INVITE's 200 (no re-INVITE of our own: the two would cross). Returns
// 1 when the offer was taken so.
int take_t38_offer(call_port& port, sdp const& offer);
// A description that reaches the port while its receiver runs: the peer's
// UDPTL address is taken and the receiver starts its procedure again.
void take_t38_description(call_port& port, sdp const& description);
// Answers the pending INVITE with 200 and the port's T.38 description; 0
// when no T.38 answer is pending.
int answer_t38_offer(call_port& port);
// One media step of a port whose receiver runs (every packet time, 20 ms).
void t38_media_step(call_port& port);
// One datagram of the port's T.38 sockets.
void receive_t38_datagram(call_port& port, str const& data, ip_port const& source, rtimestamp arrival);

}  // namespace vantrel
