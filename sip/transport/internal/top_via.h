#pragma once
// The protocol word of the top Via as a transmission writes it, and the
// UDP destination of an answer read from it. No state.

#include "foundation/str.h"
#include "net/ip_port.h"

namespace vantrel {

class sip_message;

// `via` with its protocol word replaced by `protocol`; unchanged when it
// reads so already.
str rewritten_top_via(str const& via, char const* protocol);

// The top Via with its protocol word replaced: `protocol` ("SIP/2.0/UDP ",
// with its blank) and the rest from the Via's second word on. A Via that
// reads so already is left as it is.
void rewrite_top_via(sip_message& sent, char const* protocol);

// The UDP destination of an answer from its top Via as the transaction
// path's route steps choose it (RFC 3261 §18.2.2, RFC 3581 §4): received
// (else sent-by) and rport (else sent-by port, else 5060). 0 when it needs
// a name lookup or names maddr.
[[nodiscard]] int via_udp_destination(str const& via, ip_port& destination);

}  // namespace vantrel
