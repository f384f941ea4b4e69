#pragma once
// The hoot call application: paging groups. A call to an account of type
// "hoots" pages the members live (each member phone called as an intercom
// call, or one multicast stream), records a message for later playback, or
// plays the group's stored recording. Recorded and web-requested messages
// wait in `messages` (type "page") and are played one at a time by calls
// without a caller. Everything kept between events lives in the call
// object's `is`, `if`, `i1`, `i2` and `i3`.
// Thread-safety: control half, ctrl_run_mutex held.

#include "engine_control/dialog_handlers.h"
#include "foundation/str.h"

namespace vantrel {

// One paging call for one event: loads `is`, `if`, `i1`, `i2`, `i3`; the
// destructor writes back the changed ones once, nothing when the row is gone.
class hoot {
 public:
  hoot(int call_row, int primary);
  ~hoot();
  hoot(hoot const&) = delete;
  hoot& operator=(hoot const&) = delete;

  // A column of the group's `hoots` row.
  str setting(char const* column) const;

  int call = 0;
  int leg = 0;  // the caller's leg; 0 for a playback call
  str dialog;   // the caller's dialog id; empty without a caller
  int account = 0;
  int domain = 0;
  str state;     // `is`
  str files;     // `if`
  str joined;    // `i1`
  int pending = 0;  // `i2`
  str message;   // `i3`

 private:
  str loaded_state_, loaded_files_, loaded_joined_, loaded_message_;
  int loaded_pending_ = 0;
};

// 1 when `account` may page a group whose permission text is `perm`.
int hoot_may_page(str const& perm, int account);
void hoot_set_state(hoot& h, str const& code);
void hoot_members_ready(hoot& h);
void hoot_page_members(hoot& h, str const& code, int message);
void hoot_arm_max_duration(hoot const& h);
void hoot_playback_failed(int domain, int message);

// ---- entries of call control ----
void hoot_new_call(int call);
void hoot_on_eof(int call);
void hoot_on_member_leg_eof(int call, int leg);
void hoot_on_timeout(int call, int leg, str const& name, str const& arg);
void hoot_on_hangup(int call, int leg, int primary);
void hoot_on_ringing(int call, dialog_response_input const& event);
void hoot_on_answer(int call, dialog_response_input const& event);
void hoot_on_failure(int call, int code, dialog_response_input const& event);
int hoot_hold_allowed(int call);

// ---- the queue of messages ----
// Starts the account's next waiting message unless a playback call other
// than `allowed` runs.
void hoot_play_next(int account, int allowed);
void hoot_play_message(hoot& h, int message);
// A file played to the group on request; only a relative path inside the
// working folder is taken, and only from a requester the group lets page.
// The new message row, 0 when refused.
int hoot_play_request(int requester, int domain, str const& name, str const& file);
void hoot_stop_paging(int account, int message);
// 1 when `file` is a relative path that stays inside the working folder.
int hoot_file_acceptable(str const& file);

// ---- the group's stored recording ("wavfile") ----
str hoot_recording_path(int account);
void hoot_delete_recording(int account, str const& name);
str hoot_recording_links(int account, str const& name, str const& page);
str hoot_recording_file(int account, str const& name);
str hoot_recording_content(int account, str const& name);

}  // namespace vantrel
