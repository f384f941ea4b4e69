#pragma once
// Expiry of stale legs: a leg whose end the engine never reported would keep
// its extension busy for ever. Call-object removals scan all legs (at most
// once a second of the call clock) and remove those older than the longest
// allowed call (`max_call_duration` + 600 s, 8 hours when the setting is not
// above 0), logging and saving a dump of each ("expired-<leg>.txt" in the
// working folder). Thread-safety: ctrl_run_mutex.

#include "foundation/str.h"

namespace vantrel {

void expire_stale_legs();
// expire_stale_legs unless it ran through here less than a second ago on the
// call clock: a leg turns stale ten minutes after its longest call, so one
// scan a second finds it in time however many calls end meanwhile.
void expire_stale_legs_now_and_then();
// Forgets when the last scan ran (the call clock was replaced).
void forget_last_expiry_scan();
// The 27-line text dump of a leg row ("label: value" lines, CR LF).
str leg_dump_text(int leg);

}  // namespace vantrel
