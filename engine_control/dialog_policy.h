#pragma once
// Admission of a new incoming dialog and the state of a leg: the events
// GetDialogPolicy and GetDialogState (engine to control) and the requests
// SetDialogPolicy, SetDialogCredentials and SetDialogState (control to
// engine). Writers take plain values; the engine's request readers act on
// legs and live in engine_control/engine, decoding with the readers below.
// Thread-safety: engine writers run under srv_run_mutex, control writers and
// readers under ctrl_run_mutex (post_set_dialog_state writes the leg's row).

#include "engine_control/dialog_handlers.h"
#include "foundation/str.h"

namespace vantrel {

// ---- decoded requests (engine side) ----------------------------------------------------

struct set_dialog_policy_input {
  str call_id;
  int found = 0;  // "Found": call control knows the caller
  str trusted;
  str realm;
  str username;
  str password;
  int trunk = 0;  // the call counts as coming from the leg's trunk
  int challenge_cancel = 0;
  int challenge_bye = 0;
  int challenge_other = 0;
  int domain = 0;
};

struct set_dialog_credentials_input {
  str call_id;
  str username;
  str password;
};

struct set_dialog_state_input {
  str call_id;
  int state_code = 0;
  str state_reason;
  str play_file;
  int cache = 0;
  int play_loop = 0;
  int play_alert = 0;
  str conf_dest;
  int moderator = 0;
  str picture;
  int has_ring_180 = 0;  // Ring180 was given
  int ring_180 = 0;
};

// Flags are true for "true" in any letter case; numbers read leniently.
// Without a Found element the caller counts as found (call control always
// writes it). With Found false the credentials and the trunk flag are left
// empty: an unknown caller gets no password and no trunk binding.
set_dialog_policy_input read_set_dialog_policy(str const& content);
set_dialog_credentials_input read_set_dialog_credentials(str const& content);
set_dialog_state_input read_set_dialog_state(str const& content);

// ---- engine-side writers ------------------------------------------------------------------

void out_get_dialog_policy(int index, str const& transport, str const& from, str const& to,
                           str const& trunk);
// Empty texts and a zero privacy flag leave their optional elements out.
void out_get_dialog_state(int index, str const& sip_call_id, str const& from, str const& to,
                          str const& uri, str const& trunk, str const& replaces, int codec,
                          str const& identity, str const& registration_id, int privacy,
                          str const& transport, str const& auto_answer);

// ---- control-side writers -----------------------------------------------------------------

void post_set_dialog_policy(int found, int trunk, int domain, str const& call_id,
                            str const& trusted, str const& realm, str const& username,
                            str const& password);
void post_set_dialog_credentials(str const& call_id, str const& username, str const& password);
// Updates the leg's row first (`leg_row` 0: no row): the first connect time,
// and the leg state "ringback"/"alerting" for 101..199 and "connected" for
// 200..299; then expands the play list for the leg and posts.
void post_set_dialog_state(int leg_row, str const& call_id, str const& play_list, int play_loop,
                           int play_alert, int cache, str const& conference, int state_code,
                           str const& reason, str const& picture, int moderator);

// ---- control-side readers (in the dispatch tables) ------------------------------------------

void soap_get_dialog_policy(str const& content);
void soap_get_dialog_state(str const& content);

}  // namespace vantrel
