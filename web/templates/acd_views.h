#pragma once
// The live views of an agent queue's monitoring page (ajax.htm
// "acd_calls" and "acd_agents"): finished XML replies kept per queue for a
// short life, so that many browsers polling one queue cost one build per
// life. The caches are keyed by the queue alone (the first requester's
// labels reach everyone) and never pruned.
// Threads: main thread, ctrl_run_mutex held (checked); the caches need no
// lock of their own.

#include "foundation/str.h"
#include "foundation/timestamp.h"
#include "web/server/sessions.h"

namespace vantrel {

// One cached reply: served while at least half a second of its life is
// left (monotonic clock).
struct ajax_result_set {
  rtimestamp expires;
  str text;
};

// The calls waiting, ringing and connected in the queue (the session's
// "domain"; labels c, r, w), rebuilt when older than about 4.5 s.
void ajax_acd_calls(str& answer, int queue, session& s, str const& f, str const& c, str const& r,
                    str const& w);
// The queue's counters and agent table from its statistics, which also
// land in the session's page variables; rebuilt when older than about
// 59.5 s (a cached answer writes no variable).
void ajax_acd_agents(str& answer, int queue, session& s);
int acd_calls_cache_size();
int acd_agents_cache_size();
// How many times each view was built since the start.
long long acd_calls_builds();
long long acd_agents_builds();

}  // namespace vantrel
