#pragma once
// The operator's daily performance e-mail: a templated page of the server's
// vital figures with the five 24-hour graphs (BMP pictures) in the same
// message, shown by their content ids.
// Thread-safety: the statistics timer, ctrl_run_mutex held; counters of
// other threads are read as they are at that moment.

#include <cstdint>

#include "foundation/str.h"

namespace vantrel {

// "1 02:03:04": days, hours, minutes and seconds.
str uptime_text(int64_t seconds);
// "5MB ": whole megabytes, a trailing blank.
str memory_text(uint64_t bytes);
// "Sessions: 0; Threads: SIP=2, HTTP=0".
str sessions_stat_text();
// Sends the report to every address of the ";"-separated list, from the
// system's sender; nothing without one. The pictures go in this order:
// performance, calls, registrations, MOS, traffic.
void email_performance(str const& recipients, str const& performance, str const& calls,
                       str const& registrations, str const& mos, str const& traffic);

}  // namespace vantrel
