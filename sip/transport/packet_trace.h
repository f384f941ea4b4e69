#pragma once
// The SIP packet trace: every received ("Rx") and sent ("Tx") SIP text is
// offered here. A message of a call leg goes into that leg's own trace;
// any other is logged (SIP packets, level 5) when the switch for its CSeq
// method is on or its peer is on the watch list. Nothing that is traced
// or logged shows an SRTP key. Runs with srv_run_mutex held.

#include "foundation/str.h"

namespace vantrel {

class sip_message;

// `peer` is "transport:address:port" (udp:192.0.2.1:5060,
// tls:[2001:db8::1]:5061); `text` is the whole packet.
void trace_sip_packet(sip_message const& message, str const& peer, str const& direction,
                      str const& text);
// 1 when the peer's host is on the setting log_sip_watchlist.
int on_sip_watchlist(str const& peer);
// The text with the key of every SDP "a=crypto" line ("inline:" up to "|",
// ";", a blank or the line end) replaced by as many '*'. A text without
// such a line comes back as it is (same buffer).
str mask_srtp_keys(str const& text);

}  // namespace vantrel
