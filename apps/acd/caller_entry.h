#pragma once
// A caller entering a queue: screening (black list, call limit, agents
// logged out or unregistered, night service), priority, address-book entry
// and client matter code, the maximum wait and the welcome; then the
// queue itself when the welcome has played, and the ends of the later
// prompts on the caller's leg.
// Thread-safety: control half, under ctrl_run_mutex (tables, posts).

#include "foundation/str.h"

namespace vantrel {

class acd;

// A call just routed to the queue (`iu` and `type` already set).
void acd_new_call(int call);
// The end of a played file on the caller's leg.
void acd_on_eof(acd& q);
// Queues the caller after the welcome: music, first "mute", "waiting".
void acd_enter_queue(acd& q);
// First announcement delay of `gap_time` in seconds (word 1; else half of
// word 0; else 15) and the gap between announcements (word 0; else 30).
int acd_first_gap(str const& gap_time);
int acd_gap(str const& gap_time);

// Hands the call to the destination (nothing when empty): reason in `tr`,
// record phase closed (which serves the next caller), routed on; detaches.
void acd_redirect(acd& q, str const& destination, str const& reason);

}  // namespace vantrel
