#pragma once
// Calls the system places itself: a camp-on callback, a message-waiting
// call to a cell phone, click-to-dial with and without confirmation, a
// wake-up call, a calling-card callback and a conference call-out. Each
// rings one party; when it answers it hears the kind's prompt in a loop and
// has a fixed time to press one key. The call object (`cobjs` type
// "caller") holds everything between events:
//   `is` kind ("camp", "mwi", "c2d", "c2d2", "wakeup", "cb", "jc"),
//   `i1` the account the call is placed for, `i2` the answer time-out in
//   seconds, `i3` the number rung, `i4`/`i5` the kind's further fields,
//   `i6` "true" when From and To are exchanged before the attendant takes
//   the call (camp).
// Thread-safety: control half, ctrl_run_mutex held.

#include "engine_control/dialog_handlers.h"
#include "foundation/str.h"

namespace vantrel {

// One call the scheduler starts when it is due.
struct wakeup_element {
  int account = 0;  // wakeup: the account to wake; callback: the account
                    // found for the calling party; conf_join: the moderator
  str kind;         // "wakeup", "callback" or "conf_join"
  str number;       // the number to call (callback, conf_join)
  str reference;    // callback: the calling-card account; conf_join: the
                    // `schedules` row (both decimal)
};

// One event's view of a caller call object. The destructor writes the
// seven fields back in one row write when one of them changed, and nothing
// when the row is gone or `call` was set to 0 (the call object was handed
// to another application).
class caller {
 public:
  // `leg_row` 0: the call object's primary leg.
  caller(int call_object, int leg_row);
  ~caller();
  caller(caller const&) = delete;
  caller& operator=(caller const&) = delete;

  str dialog;  // the primary leg's dialog id
  int call = 0;
  int leg = 0;
  str kind;         // `is`
  int account = 0;  // `i1`
  int timeout = 0;  // `i2`, seconds
  str number;       // `i3`
  str field4;       // `i4`
  str field5;       // `i5`
  bool swap = false;  // `i6`

 private:
  str loaded_[7];
};

// A new call object of type "caller" for the account with these From and
// To texts; the row.
int create_caller_cobj(int account, str const& from, str const& to);

// The starters: set the kind's fields and ring the number; when the
// ringing cannot start the call object is hung up with 486 "Busy Here".
// 1 when the ringing started, else 0.
int caller_start_camp(caller& c, str const& number, bool swap_parties, int timeout);
int caller_start_mwi(caller& c, str const& number, int timeout);
int caller_start_c2d(caller& c, str const& number, str const& destination, int timeout);
int caller_start_c2d2(caller& c, str const& number, str const& destination, int timeout);
int caller_start_wakeup(caller& c, str const& number, str const& name, int timeout);
int caller_start_callback(caller& c, str const& number, str const& card, str const& account,
                          int timeout);
int caller_start_join_conference(caller& c, str const& number, str const& moderator,
                                 str const& schedule, int timeout);

// Rings the number: the phones (and cell phone) of the account it names,
// else through the dial plan of the call's account. 1 when it rings.
int caller_dial(caller& c, str const& number, bool intercom);

// The prompt sequence the answering party hears.
str caller_prompts(caller const& c);
// From and To of the call object exchanged (set without writing).
void caller_swap_from_to(caller const& c);
int caller_domain(caller const& c);
// The wake-up failure notice to the guest extension's `wakeup_fail_email`
// ("timeout" or "error"); the extension is the leg's `ext`.
void send_wakeup_failure_email(int call, int leg, str const& reason);
// The same notice for the extension itself (a wake-up that never rang).
void send_wakeup_failure_notice(int account, str const& reason);
// "h:m" five minutes after the local hour and minute (the snooze).
str snooze_time(int hour, int minute);

// ---- event handlers (each builds the caller with leg 0) ------------------------------------
void caller_success_response(int call, dialog_response_input const& event);
void caller_failure_response(int call, int code, dialog_response_input const& event,
                             str const& redirect);
void caller_dtmf(int call, str const& digits);
void caller_timeout(int call, str const& name, str const& arg, int leg);
void caller_prompt_end(int call);
int caller_hold(int call);

// ---- the starters of the other folders ------------------------------------------------------
// A camp-on callback of the extension that became free (`target`) to the
// waiting party (`destination`, an account name or a number); 1 when it
// rings.
int start_camp_callback(int target, str const& from, str const& to, str const& destination);
// A message-waiting call of the account to one of its cell phones; 1 when
// it rings.
int start_mwi_callout(int account, str const& from, str const& to, str const& number,
                      int timeout);

}  // namespace vantrel
