#pragma once
// The external-call application: the voice dialog of calling cards and of
// external calls that need a client matter code or a PIN. A value lives for
// one event: the constructor loads the call object's dialog columns, the
// handlers change the members, the destructor writes the changed columns
// back in one row write. A handler that hands the call on sets `call` to 0
// so that nothing is written over the new owner's columns.
//
// Dialog columns of `cobjs`: `is` state, `if` prompt queue, `i1` user, `i2`
// the expected code as a keyed digest (never the code itself), `i3` number
// and alternatives, `i5` maximum duration, `i6` keys typed.
// Thread-safety: control half, ctrl_run_mutex held.

#include "foundation/str.h"

namespace vantrel {

class extcall {
 public:
  // `leg_row` 0: the call object's primary leg.
  extcall(int call_object, int leg_row);
  ~extcall();
  extcall(extcall const&) = delete;
  extcall& operator=(extcall const&) = delete;

  int call = 0;
  int leg = 0;
  str dialog;
  int account = 0;
  int domain = 0;
  str state;
  str queue;
  str user;
  str expected;  // digest text of expected_code_digest
  str number;
  str alternatives;
  str max_duration;
  str input;

 private:
  str loaded_[7];
};

// ---- expected code ------------------------------------------------------------------------
// "h:<length>:<hex HMAC-SHA-256>" of the code under a key drawn from the
// system's random source once per process; empty for an empty code.
str expected_code_digest(str const& code);
// The code's length from a digest; -1 for an empty or malformed text.
int expected_code_length(str const& digest);
// Whether the typed keys are the code; compared in constant time. An empty
// digest never matches.
bool expected_code_matches(str const& digest, str const& typed);

// ---- entry --------------------------------------------------------------------------------
// Starts the dialog on a call just given the type "extcall" with `iu` set:
// empty number for a calling card, else the external number to dial.
void extcall_route(extcall& e, str const& number);
// Starts the dialog on an answered call in numw, or in enter_pin with the
// account's extension PIN as the expected code (`ask_pin` 1).
void extcall_answer(extcall& e, int ask_pin);

// ---- states and prompts -------------------------------------------------------------------
void extcall_set_state(extcall& e, str const& state);
str extcall_prompt(extcall& e);
// 1 when a file was posted, 0 when the queue was empty.
int extcall_play_next(extcall& e);
void extcall_stop_prompt(extcall& e);
bool extcall_call_answered(extcall const& e);
// Play flags of a state.
bool extcall_state_loops(str const& state);
bool extcall_state_cached(str const& state);
// The CDR phase entered with a state: "dt", "dr" or "di".
str extcall_state_phase(str const& state);

// ---- dialling -----------------------------------------------------------------------------
void extcall_dial(extcall& e, str const& number, str const& max_duration);
// 1 when the dial plan gave an outcome that the dialog acted on.
int extcall_place(extcall& e, str const& number, int start_preference, int cell);
void extcall_hangup_busy(extcall& e);

// ---- events -------------------------------------------------------------------------------
void extcall_on_eof(extcall& e);
// 1 when the call may be put on hold (state connected).
int extcall_on_hold(extcall const& e);
// Whether the caller's leg is a confirmed cell-phone leg.
bool extcall_on_confirmed_cell_leg(extcall const& e);

// Write-backs of changed rows since start-up (tests).
long extcall_row_writes();

}  // namespace vantrel
