#pragma once
// Final answers to non-INVITE requests sent at once, without a transaction:
// no pending packet, no timer and no copy kept for the request's
// repetitions, which are handled again (a stateless answer, RFC 3261
// §8.2.7). The registrar's challenges leave this way. srv_run_mutex held.

namespace vantrel {

class sip_message;

// Sends the response where send_packet would (RFC 3261 §18.2.2): on the
// TCP/TLS connection the request came on, else over the UDP socket it came
// on to the top Via's received address (or its sent-by address) and rport
// (or sent-by port, or 5060). The top Via's protocol word becomes
// "SIP/2.0/UDP" on UDP, as on the transaction path. 0, with the response
// unchanged and nothing sent, when it needs the transaction path: an answer
// to INVITE or ACK, to a call leg's request, a Via with maddr or a host
// name, a tunnel, a socket that is gone.
[[nodiscard]] int send_answer_at_once(sip_message& response);

// The same for a refusal (300 or above) of a request that has no call leg,
// an INVITE too: a stateless UAS answers an INVITE once and never repeats
// the answer (RFC 3261 §8.2.7); a repetition of the INVITE gets it again,
// and an ACK for it matches nothing and is dropped. Under a flood of new
// calls a refusal thus costs no transaction, timer or kept copy.
[[nodiscard]] int send_refusal_at_once(sip_message& response);

}  // namespace vantrel
