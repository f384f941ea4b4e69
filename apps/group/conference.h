#pragma once
// Conference rooms: the lobby a caller passes (welcome, PIN and role, the
// recorded name, the admission announcement), the mix it then enters (the
// moderator rules of a booking, music while alone, recordings), the keys in
// the conference and the leaving. A conference is the set of call objects
// of type "conference" with equal `iu` (the room) and `i4` (the conference
// number that keys the engine's mixer); nothing lives between events but
// those rows. Thread-safety: control half, ctrl_run_mutex held.

#include "foundation/str.h"

namespace vantrel {

// One event's view of a member call object. The destructor writes back
// `is`, `if`, `i1`, `i2`, `i3` (role and schedule), `i4` and `i6` when they
// changed (one row write), nothing when the row is gone.
class conference {
 public:
  // `leg_row` 0: the call object's primary leg.
  conference(int call_object, int leg_row);
  ~conference();
  conference(conference const&) = delete;
  conference& operator=(conference const&) = delete;

  str call_id;  // the member leg's dialog id
  int call = 0;
  int leg = 0;
  str state;           // `is`
  str pin_digits;      // `i1`
  str command_digits;  // `i2`
  str role;            // first word of `i3`: "chair", "participant" or empty
  str prompts;         // `if`: files still to play, blank-separated
  str number;          // `i4`: the conference number, empty for none
  str schedule;        // second word of `i3`: the booking's `schedules` row
  str name_file;       // `i6`: the recorded name; empty or "false" for none
  int account = 0;     // `iu`: the room

 private:
  str loaded_[7];
};

// ---- entries (each builds the member with leg 0) -----------------------------------------
// A call routed to a room account.
void conference_new_call(int call);
// The engine's end of the member's prompt.
void conference_prompt_end(int call);
// A key of the member's primary leg; the first character of `digits`.
void conference_dtmf(int call, str const& digits);
// The member's leg hung up (any state).
void conference_hangup(int call);
// A participant the system called for the booking `schedule` (the
// `schedules` row id as text) accepted; the call object is already a
// conference call of the booking's room `account`. The member joins the
// booking's mixer as "chair" when `called` is the moderator's number.
void conference_add_called_member(int call, int account, str const& called,
                                  str const& schedule);
// A star-code member: the conference named by the negated `number`.
void conference_join_by_code(int call, int number);

// ---- operations ---------------------------------------------------------------------------
void conference_set_state(conference& m, str const& new_state);
// The prompt list of the member's state; "welcome" without intro and PIN
// enters the mix at once and gives the empty text.
str conference_state_prompts(conference& m);
// Plays the first queued file with its own end report; false when none.
bool conference_play_next(conference& m);
void conference_ask_name(conference& m);
bool conference_needs_pin(conference const& m);
str conference_intro(conference const& m);
bool conference_schedule_records(conference const& m);
// Call objects of the member's room and number, the member included; 0
// without a number.
int conference_member_count(conference const& m);
int conference_domain(conference const& m);
// The booking's rules, "no_mod"/"no_change" without a booking.
str conference_mod_enter(conference const& m);
str conference_mod_exit(conference const& m);
// The room's music source, empty when none may be played.
str conference_moh(conference const& m);
void conference_start_music(conference const& m);
// Music off for every member of the number but the call object `except`.
void conference_stop_music(conference const& m, int except);
bool conference_has_chair(conference const& m);
bool conference_is_last_chair(conference const& m);
// "recordings/conference<name>.wav".
str conference_recording_path(str const& name);

}  // namespace vantrel
