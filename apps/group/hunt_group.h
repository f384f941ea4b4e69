#pragma once
// The hunt call application: a call to an account of type "hunts" rings up
// to three stages of members, each for its own ring time, then goes to a
// last destination or ends. Black-listed callers are turned away, service
// flags may send the call to a night destination, and cell-phone members may
// have to confirm with a key. All state lives in the call object (`is`) and
// the legs (`party`, `cell_leg`) between events.
// Thread-safety: control half, ctrl_run_mutex held (call control's dispatch).

#include "engine_control/dialog_handlers.h"
#include "foundation/str.h"

namespace vantrel {

// One hunt call for one event: loads the call object's `is`, `if` and `i1`;
// the destructor writes back the changed ones once, and nothing when `call`
// was set to 0 (the call was handed on) or the row is gone.
class hunt {
 public:
  hunt(int call_row, int primary);
  ~hunt();
  hunt(hunt const&) = delete;
  hunt& operator=(hunt const&) = delete;

  // A column of the group's `hunts` row.
  str setting(char const* column) const;

  str dialog;       // the caller's dialog id
  int call = 0;     // `cobjs` row; 0 once the call was handed on
  int leg = 0;      // the caller's (primary) leg
  int account = 0;  // the hunt group account
  int domain = 0;
  str state;  // `is`: "stage0".."stage3", "connected"
  str i1;
  str if_;

 private:
  str loaded_state_, loaded_i1_, loaded_if_;
};

// ---- stage machine ----
void hunt_next_stage(hunt& h);
// Rings the stage's new members and ends the previous stage's leftovers;
// 1 when something rings (a new call or a live leg), else 0.
int hunt_call_members(hunt& h, str const& members, str const& previous, str const& ring_time,
                      str const& melody);
// 1 when the extension may be rung: not in do-not-disturb, no forward-all.
int hunt_member_available(int extension);
// A number stays, empty stays empty, anything else is "10".
str hunt_stage_duration(str const& text);
void hunt_send_ringing(hunt const& h, str const& file);
void hunt_give_up(hunt& h);

// ---- cell-phone confirmation ----
str hunt_connect_prompt();
void hunt_answer_member_leg(int leg, str const& prompt);
void hunt_confirm_cell_member(int leg, int code);

// The music for the held caller: the group's `mohs` row when it belongs to
// no domain or to the group's, else the domain's music.
str hunt_moh(hunt const& h);

// ---- entries of call control (event_handlers.h, applications.h) ----
void hunt_new_call(int call);
void hunt_event_on_eof(int call);
void hunt_event_on_member_eof(int call, dialog_eof_input const& event);
void hunt_event_on_timeout(int call, str const& name, str const& arg);
void hunt_event_hangup(int call, int leg, int primary);
void hunt_event_on_dtmf(int call, str const& digits);
void hunt_event_on_member_dtmf(int call, str const& dialog, str const& digits);
void hunt_event_on_ringing(int call, dialog_response_input const& event);
// 1: call control connects the answering leg with the caller.
int hunt_event_on_answer(int call, dialog_response_input const& event, int internal);
void hunt_event_on_failure(int call, int code, dialog_response_input const& event);
int hunt_event_hold_allowed(int call);
str hunt_event_music_on_hold(int call);
// The web's hang-up of a hunt call: the caller's leg hangs up.
void hunt_clear_web_call(int call);

}  // namespace vantrel
