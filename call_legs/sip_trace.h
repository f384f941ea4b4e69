#pragma once
// A port's own trace of the SIP messages of its dialog: kept (SRTP keys
// masked, at most about 64 KB plus one message) for the administrator's
// notices and the domain log at release, and written to the SIP packet log
// when the dialog log or the watch list asks for it. srv_run_mutex held.

#include <cstdint>

#include "foundation/str.h"

namespace vantrel {

class call_port;

// Appends the message with its header line ("2024/3/5 07:08:09 Rx: peer (n
// bytes)"); past 65,535 bytes only one "[...]" line. `quiet` 1: kept, not
// logged.
void add_sip_trace(call_port& port, str const& message, str const& direction, str const& peer,
                   int quiet);
// The hook entry of the transport: by index, nothing outside 0..511.
void add_sip_trace_by_index(int index, str const& message, str const& direction, str const& peer,
                            int quiet);
// "year/month/day hh:mm:ss" of `utc` seconds in the zone (no leading zeros
// in the date, two digits each in the time).
str sip_trace_time(int64_t utc, str const& zone);

}  // namespace vantrel
