#pragma once
// Call pickup (a ringing call of an extension, hunt group, queue or IVR
// node taken by another user), the connected leg of an extension, and
// intercept of a two-party call (listen, whisper, barge).
// Thread-safety: control half, ctrl_run_mutex held.

#include "foundation/str.h"

namespace vantrel {

// The leg the picker is to be connected with, from the named account's
// calls; 0 when none may be taken. `log_type` logs an account of a type
// that has no calls to pick up.
int directed_pickup(int picker, int excluded_leg, str const& target_name, int log_type);
// From the accounts of the picker's `pickups` list, or any ringing call of
// the domain whose owner lets the picker take it.
int undirected_pickup(int picker, int excluded_leg);
// The account's first connected leg; -1 when none.
int find_connected_leg(int account);
// Joins the listener's leg to the monitored leg's two-party call: "barge"
// (all hear each other, after a tone), "teach" (only the monitored party
// hears the listener), anything else listens. 0 when the call has not
// exactly two legs.
int intercept_call(int monitored_leg, int listener_leg, str const& mode);

}  // namespace vantrel
