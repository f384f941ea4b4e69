#pragma once
// CSTA events: the unsolicited messages the monitors of an account receive
// on their sessions' connections when a leg of the account changes state,
// when one of its forwarding or do-not-disturb settings changes, and when
// a registration of it comes or goes. Every event is one document per
// monitor, framed with the invoke id "9999"; a session without a live
// connection receives nothing.
// Thread-safety: control half, ctrl_run_mutex held (reads the monitor
// table, the session map, the connection map and the call tables).

#include "foundation/str.h"

namespace vantrel {

// Delivers one event document to the session of the monitor over that
// session's connection. A monitor without a row, or whose session has
// ended, gives a log line; a session without a connection, or whose
// connection has closed, drops the event silently.
void csta_send_event(int monitor, str const& document);

// The events of one leg change (call control calls it after each new
// `state` of an extension's leg, and when such a leg ends). An empty state
// reads the leg's `state`; `reason` "redirected" turns the end of the leg
// into DivertedEvent. The second argument is not used.
void csta_call_event(int leg, str const& unused, str const& state, str const& reason);

// The events of a settings change of the account: "dnd", "cfa", "cfb",
// "cfn" and "cfn_timeout" (settings writer), "REGISTER" with "true" or
// "false" (a plain registration added or removed). Other names send
// nothing.
void csta_notify_settings(int account, str const& name, str const& value);

// The text that names one party of a call in events: the user part of
// the From or To value in the display form of its domain, an at sign and
// the host; for a host that names no domain the number alone.
str csta_party_text(str const& from_or_to);

// The ring count CSTA reports for a no-answer time in seconds (one ring
// every six seconds, plus one; a text that is no number counts as 0).
int csta_ring_count(str const& seconds);

}  // namespace vantrel
