#pragma once
// Requests of call control on an existing leg: dialog timers, caller-id and
// leg removal, and the in-dialog SIP requests (re-INVITE, NOTIFY, advice of
// charge, moving the prompt state). Writers take plain values; the engine's
// readers act on legs and live in engine_control/engine.
// Thread-safety: writers run on the control half under ctrl_run_mutex.

#include "foundation/str.h"

namespace vantrel {

// `delay_ms` comes second (the element order puts `Expires` last); an empty
// delay leaves `Expires` out, which cancels the named timer.
void post_set_dialog_timeout(str const& leg, str const& delay_ms, str const& name,
                             str const& extra);
void post_clear_dialog_timeout(str const& leg);
void post_set_dialog_cid(str const& leg, str const& from, str const& to, int only);
void post_delete_call_port(int index);

void post_send_reinvite(str const& leg);
// `call_id` is the SIP Call-ID of the device's REGISTER.
void post_send_notify(str const& call_id, str const& event, str const& type, str const& body);
void post_send_notify_talk(str const& leg, str const& event);
void post_send_notify_dialog(str const& leg, str const& event, str const& type, str const& body,
                             str const& subscription);
void post_send_aoc(str const& leg, str const& aoc);
// `from` is the leg whose prompt state is taken, `to` the one that gets it.
void post_move_ivr(str const& from, str const& to);

}  // namespace vantrel
