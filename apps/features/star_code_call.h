#pragma once
// The star-code call: a call object of type "starcode" whose caller dialled
// one of the domain's codes, or on whose behalf the system runs the
// domain's call menu. The object runs the code through the interpreter,
// announces the outcome one audio file at a time, keeps the small dialog
// state of the codes that wait for more digits (`is`, `if`, `i1` .. `i4` of
// the `cobjs` row) and ends the call or hands it to voice mail.
// Thread-safety: built per event by call control's dispatchers, under
// ctrl_run_mutex; the `cobjs` row is its only persistence.

#include <array>

#include "foundation/str.h"

namespace vantrel {

class starcode {
 public:
  // Loads the row; `domain` is the domain of the account `iu`.
  explicit starcode(int call);
  // Writes back the changed members, with one save of the row, unless the
  // call was handed over (`id` 0) or the row is gone.
  ~starcode();
  starcode(starcode const&) = delete;
  starcode& operator=(starcode const&) = delete;

  int id = 0;      // 0 once another application owns the call
  int leg = 0;     // the primary leg
  int iu = 0;      // the account the codes run for
  int domain = 0;  // that account's domain
  str is;          // dialog state
  str if_;         // prompt queue, blank-separated
  str i1;
  str i2;
  str i3;
  str i4;  // start of the state, ms since 1970

 private:
  std::array<str, 6> loaded_;
};

// Runs one code on the call; `pin_checked` 0 when the caller dialled it.
void starcode_execute(starcode& c, str const& code, int pin_checked);
void starcode_enter_state(starcode& c, str const& state);
// Hands the call to voice mail when the first word of `is` is "mailbox",
// "mailbox_rec" or "readvm" (`id` becomes 0); false for any other state.
bool starcode_hand_over(starcode& c);
// Plays the first file of the prompt queue; false when the queue is empty.
bool starcode_play_next(starcode& c);
void starcode_stop_prompt(starcode& c);
// Hangs the whole call up with 486 "Busy Here".
void starcode_reject(starcode& c);
void starcode_eof(starcode& c);
void starcode_hangup(starcode& c, int leg, int primary);
int starcode_hold(starcode& c);

// The states that wait for digits, and the state that follows a state's
// prompts (empty: none).
bool starcode_waiting_state(str const& state);
str starcode_follow_on_state(str const& state);

// Call control's entries for calls of type "starcode".
void starcode_execute_call(int call, str const& code, int pin_checked);
void starcode_on_eof(int call);
void starcode_on_hangup(int call, int leg, int primary);
int starcode_hold_allowed(int call);

}  // namespace vantrel
