#pragma once
// Responses to the requests a call port sent itself: the bookkeeping of the
// open requests, the setup delay of a call the port places and the trunk's
// failure count at that moment, the peer's description, capabilities and
// next Digest nonce, and for the port's INVITE the acknowledgement, the
// connection, a followed redirect and the DialogResponse report to call
// control. `process_message_sdp` applies the description of any message the
// port receives, requests too. Everything runs under srv_run_mutex.

namespace vantrel {

class call_port;
class sip_message;

// A response to one of the port's requests; its CSeq method tells which.
void handle_call_port_response(call_port& port, sip_message& response);
// A response to the port's INVITE. A followed redirect rewrites the
// status to 299, so that the transport keeps the port.
void handle_invite_response(call_port& port, sip_message& response);
// Applies the description a received request or response carries; a
// description-less INVITE gives the port's own description a fresh origin;
// a rejected relayed re-INVITE answers the linked ports' pending ones.
// Returns 1 on success.
int process_message_sdp(call_port& port, sip_message const& message);

}  // namespace vantrel
