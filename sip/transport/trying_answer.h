#pragma once
// The 100 Trying to an INVITE over UDP, written straight from the request
// and sent without a pending packet, and the short list that answers the
// INVITE's repetitions with it again (RFC 3261 §17.2.1) until a later answer
// of the transaction takes over. srv_run_mutex held; the list is guarded
// by it.

#include <cstddef>

namespace vantrel {

class sip_message;

// The most 100 Trying answers kept for repetitions; beyond it the oldest
// goes (its INVITE, repeated later, is handled again and answered anew).
constexpr size_t max_kept_tryings = 4096;

// Sends the 100 Trying to `request`. An INVITE's goes over its SIP UDP socket to
// the top Via's received (else sent-by) address and rport as
// send_answer_at_once sends, kept for its repetitions for 32 s; when no
// later answer of the INVITE is pending then and the call's leg has no
// state of 180 or more, the leg is let go as for an unacknowledged answer
// (call control never answered). Anything else
// (another method, a connection, a tunnel, a Via with maddr or a host
// name, Record-Route or Path to echo, a leg whose answers go to call
// control) goes the transaction path (`send_packet`).
void send_trying(sip_message const& request);

// 1 when `request` repeats an INVITE whose 100 Trying is kept: the 100 went
// again. The caller asks only when no later answer of that transaction is
// pending (that answer is what a repetition gets).
int repeat_trying(sip_message const& request);

// The number of kept 100 Trying answers, and forgetting them all (tests).
size_t kept_tryings();
void forget_kept_tryings();

}  // namespace vantrel
