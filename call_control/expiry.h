#pragma once
// Expiry of stale legs: a leg whose end the engine never reported would keep
// its extension busy for ever. Every call-object removal scans all legs and
// removes those older than the longest allowed call (`max_call_duration` +
// 600 s, 8 hours when the setting is not above 0), logging and saving a
// dump of each ("expired-<leg>.txt" in the working folder).
// Thread-safety: ctrl_run_mutex.

#include "foundation/str.h"

namespace vantrel {

void expire_stale_legs();
// The 27-line text dump of a leg row ("label: value" lines, CR LF).
str leg_dump_text(int leg);

}  // namespace vantrel
