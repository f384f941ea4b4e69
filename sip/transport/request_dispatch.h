#pragma once
// Request dispatch: every received request that is neither a keep-alive nor
// a repetition goes to its call leg, a new leg, the registrar, the
// plug-and-play answers, call control as a Message event, or an answer
// made here; with the new-call rate and processor limits, local tags and
// loop detection on the way. srv_run_mutex held by every caller.

#include "foundation/str.h"

namespace vantrel {

class sip_message;

// `text`: the received text (for a new leg's trace); `authenticated`: 1
// when call control injected the request.
void travel_forward(sip_message& request, str const& text, int authenticated);
// The To tag: the first 10 hex digits of MD5 over the Request-URI, a blank
// and the Call-ID (so retransmissions and forked copies get the same tag).
void tag_request(sip_message& request);
// 1 when a new call must be refused by the rate limit (max_udp_invite per
// second, counted apart for the calls of proven sources, so that strangers
// never use up theirs) or by the processor limit (performance_limit).
[[nodiscard]] int new_call_rate_exceeded(bool proven_source);
[[nodiscard]] int cpu_limit_exceeded();
// The rate windows emptied (tests).
void new_call_rate_reset();

}  // namespace vantrel
