#pragma once
// The waiting loop of a queued caller: music and announcements (position
// and recorded messages) on the named time-outs, the ring and maximum-wait
// time-outs, the stage time-out, the caller's keys, and serving the next
// waiting caller when a call leaves the queue.
// Thread-safety: control half, under ctrl_run_mutex (tables, posts).

#include "foundation/str.h"

namespace vantrel {

class acd;

void acd_on_timeout(acd& q, str const& name);
void acd_on_dtmf(acd& q, str const& digits);
// Offers the queue's next waiting caller (acd_select_policy) to the agents.
void acd_serve_next_call(int queue, int call);
// Run by call control when the call's record phase closes empty.
void acd_next_stage_timer(int call);

// The event entries call control dispatches (each builds the object).
void acd_event_on_eof(int call);
void acd_event_on_timeout(int call, str const& name, str const& arg);
void acd_event_on_dtmf(int call, str const& digits, int leg);

}  // namespace vantrel
