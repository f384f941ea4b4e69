#pragma once
// The protocol word of the top Via as a transmission writes it. No state.

namespace vantrel {

class sip_message;

// The top Via with its protocol word replaced: `protocol` ("SIP/2.0/UDP ",
// with its blank) and the rest from the Via's second word on. A Via that
// reads so already is left as it is.
void rewrite_top_via(sip_message& sent, char const* protocol);

}  // namespace vantrel
