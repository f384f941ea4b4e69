#pragma once
// The media thread's CPU meter: the share of time the thread works rather
// than waits, per window between two samples of the control half's
// statistics, and the drop of one sending call at most every 2 seconds
// while that share stays at or above (performance_limit + 100) / 2.
// The two time sums are guarded by a leaf lock of their own; the figures
// read by others are single atomic words.

#include <cstdint>

#include "foundation/timestamp.h"

namespace vantrel {

// Counts one pass of the media thread: `prev` the end of the previous
// wait, `before` the start of this wait, `now` its end; `work_cpu_ns` the
// processor time the thread used from `prev` to `now` when known (negative:
// not known). Time the thread was ready but not running, on a machine busy
// with other work, counts as waiting: only what the thread used is work.
// Media thread, srv_run_mutex held.
void performance_statistics(rtimestamp prev, rtimestamp before, rtimestamp now,
                            int64_t work_cpu_ns = -1);
// The processor time the calling thread has used, in nanoseconds.
int64_t thread_cpu_ns();
// The last computed percentage and the number of legs in use at the last
// drop.
void get_cpu_usage(int& cpu, int& last_calls);
// The busy share of the window since the previous call, rounded (0 when
// nothing was measured), and a new window. Any thread.
int sample_cpu_usage();
// Forgets every figure and the last drop (tests).
void reset_cpu_meter();

}  // namespace vantrel
