#pragma once
// Calls to a service flag: a call object of type "srvflag" whose `iu` is the
// flag's account. The caller toggles a manual flag at once when `allow_ext`
// lets it, else after the flag's PIN; prompts confirm the new state and the
// exchange then ends the call with 486 "Busy Here". A flag in mode "clock"
// only plays "unavailable". The dialog state lives in the call object's
// columns `is` ("pin", "wrong", "invalid", "on", "off"), `if` (the prompt
// last started) and `i1` (the PIN digits so far).
// Thread-safety: the handlers run under ctrl_run_mutex (control events).

#include "foundation/str.h"

namespace vantrel {

// One flag call, built on the stack for one event. The destructor writes
// back the columns `is`, `if` and `i1` that changed, with one write of the
// row, unless the call object is gone by then.
class srvflag {
 public:
  // `leg` 0: the call object's primary leg.
  explicit srvflag(int call, int leg = 0);
  ~srvflag();
  srvflag(srvflag const&) = delete;
  srvflag& operator=(srvflag const&) = delete;

  // Whether the calling extension may toggle without the PIN.
  bool caller_allowed() const;
  // Flips a manual flag (`state`, written at once) and sets `is` to "on" or
  // "off"; a "clock" flag is left alone.
  void toggle();
  // The prompt sequence of the current situation; empty for none.
  str prompt() const;
  // Makes the prompt `if` and plays it, answering the call (an empty
  // sequence plays nothing).
  void play_prompt();
  // Stops the prompt playing (no end-of-playback report).
  void stop_prompt();
  // Handles one key text in the PIN dialog.
  void pin_key(str const& key);

  int call = 0;
  int leg = 0;
  str dialog;       // the leg's engine dialog id
  int account = 0;  // the flag (`iu`)
  int row = 0;      // its `srvflags` row
  str is;
  str if_;
  str i1;

 private:
  str column(char const* name) const;

  str is_at_start_;
  str if_at_start_;
  str i1_at_start_;
};

// Event handlers of calls of type "srvflag".
void srvflag_new_call(int call);
void srvflag_on_dtmf(int call, str const& digits);
void srvflag_on_eof(int call);

}  // namespace vantrel
