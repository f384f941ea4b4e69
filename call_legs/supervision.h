#pragma once
// Supervision of the ports in use: the RTP time-out (which also finishes
// the forced clean-up of a disconnected port), the ring time-out, the
// maximum call duration, the drop of a call when the media thread is
// overloaded, and the named dialog timers call control asks for. Every
// timer runs on the SIP timer queue under srv_run_mutex and carries the
// port's index; release cancels them all, so none acts on a later call.

#include "foundation/str.h"

namespace vantrel {

class call_port;

// The Reason header values of a BYE the supervision causes.
extern char const bye_reason_busy_tone[];
extern char const bye_reason_no_media[];
extern char const bye_reason_media_timeout[];
extern char const bye_reason_max_duration[];
extern char const bye_reason_resource[];

// (Re)arms the RTP time-out for `seconds`; nothing once a hang-up tone was
// heard (the hang-up already scheduled stays).
void set_rtp_timeout(call_port& port, int seconds);
// Callbacks of the port's timers, by index.
void rtp_hangup(int index);
void ring_timer_expired(int index);
void duration_expired(int index);
// Arms the maximum duration with its log label.
void arm_duration_timer(call_port& port, int seconds, str const& label);
// Ends call `index` because the media thread runs above its CPU threshold.
void drop_call_for_cpu(int index, int usage, int threshold, int calls);

// The named dialog timer: DialogTimoutReport (index, name, argument) after
// `delay_ms`; a timer of the same name is replaced.
void set_dialog_timer(call_port& port, int delay_ms, str const& name, str const& argument);
void dialog_timer_expired(str const& index, str const& name, str const& argument);
// Forgets (and so cancels) the named timer.
void clear_dialog_timer(call_port& port, str const& name);

}  // namespace vantrel
