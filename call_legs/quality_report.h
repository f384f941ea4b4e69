#pragma once
// The voice-quality summary of a call port (RFC 6035 VQSessionReport,
// "CallTerm") that travels to call control with DialogHangup, and the
// release of a port whose answer was never acknowledged. Expects
// srv_run_mutex held.

#include <cstdint>

#include "foundation/str.h"

namespace vantrel {

class call_port;

// The report of the port at this moment.
str VQSessionReport(call_port const& port);
// The same at a given wall-clock time (seconds since 1970) and monotonic
// time (ns) — the clocks the report reads.
str VQSessionReport(call_port const& port, int64_t wall_seconds, int64_t monotonic_ns);
// Values of the x-SIPterm and x-SIPmetrics lines.
str vq_sip_term(call_port const& port);
str vq_sip_metrics(call_port const& port);
// The metrics lines of one VoIP-metrics block (with its 4-byte header);
// empty for an absent or short block.
str vq_metrics_lines(str const& block, int jitter_ms);

// Ends port `index` (0..511) whose answer with a description was not
// acknowledged: reason "timeout", DialogHangup with the report, release.
void ack_timeout_release(int index);

}  // namespace vantrel
