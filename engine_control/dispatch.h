#pragma once
// The two dispatchers of the engine control protocol and their message
// tables. A reader takes the raw (still escaped) content of its message
// element. The owners of the messages register their readers before threads
// start (the engine-side readers of legs, trunks and bindings, the control
// side's readers of dialog and trunk events); the registration, password and
// security readers of this library are in the tables from the start.
// Thread-safety: tables are written at start-up only and read without a
// lock. `handle_soap_request` runs on the SIP timer thread under
// srv_run_mutex, `handle_soap_event` on the control timer thread under
// ctrl_run_mutex.

#include "foundation/str.h"

namespace vantrel {

// Requests (control half to engine), in the order the dispatcher compares
// them.
enum soap_request_id : int {
  request_set_register_policy,
  request_register_response,
  request_invite,
  request_set_dialog_timeout,
  request_clear_dialog_timeout,
  request_set_dialog_policy,
  request_set_dialog_state,
  request_start_dialog,
  request_set_codecs,
  request_send_reinvite,
  request_set_dialog_cid,
  request_set_listener,
  request_setup_trunk,
  request_refresh_trunk_registration,
  request_delete_trunk,
  request_reregister_trunk,
  request_set_dialog_credentials,
  request_send_notify,
  request_send_notify_talk,
  request_send_notify_dialog,
  request_delete_file,
  request_delete_call_port,
  request_fax_detection,
  request_call_mute,
  request_conf_mute,
  request_play_conference_annoucement,
  request_start_t38,
  request_replicate_domains,
  request_set_recording,
  request_set_mute_recording,
  request_change_record_filename,
  request_set_playfile,
  request_set_playback_speed,
  request_set_moh_file,
  request_change_rtp_dest,
  request_clear_rtp_dest,
  request_connect_calls,
  request_reset,
  request_send_message,
  request_set_password,
  request_move_ivr,
  request_send_aoc,
  request_lync_update,
  request_send_password,
  request_send_refer,
  soap_request_count
};

// Events (engine to control half), in the order the dispatcher compares them.
enum soap_event_id : int {
  event_rru,
  event_register_request,
  event_get_register_policy,
  event_register_expires,
  event_sip_response,
  event_black_list_adr,
  event_get_dialog_policy,
  event_get_dialog_state,
  event_dialog_response,
  event_dialog_hangup,
  event_dialog_eof,
  event_dialog_dtmf,
  event_dialog_end,
  event_dialog_timout_report,
  event_dialog_hold,
  event_dialog_rec,
  event_cmc,
  event_dialog_refer,
  event_trunk_status,
  event_admin_email,
  event_update_cid,
  event_file_written,
  event_message,
  event_report_rejected_certificate,
  event_rtp_send_codec,
  soap_event_count
};

using soap_reader = void (*)(str const& content);

// The message name of an id ("SetRegisterPolicy"); "" outside the table.
char const* soap_request_name(int id);
char const* soap_event_name(int id);

// Registers (or with null removes) the reader of a message. Start-up only.
void set_request_reader(soap_request_id id, soap_reader reader);
void set_event_reader(soap_event_id id, soap_reader reader);
soap_reader get_request_reader(soap_request_id id);
soap_reader get_event_reader(soap_event_id id);

// Engine side: runs the reader of every request in the text's Body elements,
// in text order. 1 when the text held at least one StartDialog, else 0.
int handle_soap_request(str const& text);
// Control side: runs the reader of every event in the text's Body elements.
void handle_soap_event(str const& text);

// The text with the content of every Password element replaced by "***"
// (for log lines that quote a whole received text).
str mask_passwords(str const& text);

}  // namespace vantrel
