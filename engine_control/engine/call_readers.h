#pragma once
// The engine's readers of the requests that act on calls: StartDialog, the
// in-dialog requests, the media path and codec requests, and playback and
// recording. They act on the call ports of call_legs; `install_call_readers`
// registers them.
// Thread-safety: readers run on the SIP timer thread under srv_run_mutex.

#include "foundation/hooks.h"
#include "foundation/str.h"
#include "engine_control/registration.h"  // engine_binding_hook (SendNotify)

namespace vantrel {

void soap_start_dialog(str const& content);

void soap_send_reinvite(str const& content);
void soap_send_notify(str const& content);
void soap_send_notify_talk(str const& content);
void soap_send_notify_dialog(str const& content);
void soap_send_aoc(str const& content);
void soap_move_ivr(str const& content);

void soap_set_codecs(str const& content);
void soap_change_rtp_dest(str const& content);
void soap_clear_rtp_dest(str const& content);
void soap_connect_calls(str const& content);
void soap_set_listener(str const& content);
void soap_call_mute(str const& content);
void soap_conf_mute(str const& content);
void soap_fax_detection(str const& content);
void soap_start_t38(str const& content);

void soap_set_playfile(str const& content);
void soap_set_moh_file(str const& content);
void soap_set_playback_speed(str const& content);
void soap_play_conference_annoucement(str const& content);
void soap_set_recording(str const& content);
void soap_set_mute_recording(str const& content);
void soap_change_record_filename(str const& content);
void soap_delete_file(str const& content);

// Headers of a NOTIFY to a binding: Subscription-State ("active;expires=N"
// while the binding's own subscription to `event` runs with N seconds left,
// else "terminated;reason=noresource"), and MIME-Version "1.0" for a
// multipart/mixed type.
str notify_subscription_state(int own_event, int seconds_left);
int notify_needs_mime_version(str const& type);

void install_call_readers();

}  // namespace vantrel
