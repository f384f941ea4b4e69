#pragma once
// The recording side of a mailbox call and its events: the one state
// change (with the start and stop of every recording), what becomes of a
// left message, the end of a prompt, the time-outs, the hang-up, the
// caller's escape keys and the steps every key takes.
// Thread-safety: control half, ctrl_run_mutex held.

#include "foundation/hooks.h"
#include "foundation/str.h"

namespace vantrel {

class mailbox;

// Moves the call into `state`: inactivity time-out, drafts, call phase, the
// end of a caller's recording, the prompt or the state's recording.
void mailbox_set_state(mailbox& m, str const& state);
// Stops the recording; a message shorter than `minimum_seconds` (> 0) is
// removed, else it becomes "vmail" with its Call-ID and duration and is
// copied to the owner's access and group mailboxes.
void mailbox_end_recording(mailbox& m, int minimum_seconds);
// E-mail (now or when the file is written) and message-waiting state.
void mailbox_deliver_message(mailbox& m, int message);
void mailbox_on_eof(mailbox& m);
// "stop", "comment" and "inactive"; other labels are ignored.
void mailbox_on_timeout(mailbox& m, str const& label);
void mailbox_on_hangup(mailbox& m);
// Removes the owner's unsent recordings ("msg" rows).
void remove_draft_messages(mailbox& m);
// Keys "0", "3" and "9" of the greeting; true when the key left the mailbox.
bool mailbox_caller_escape(mailbox& m, str const& key);
bool mailbox_offers_cell_phone(int domain, int account, str const& caller_number);
// "move_mb2" when the prompt "$a/mb_to_move2.wav" exists in the call's
// language, else "move_confirm": the two forwarding menus.
str mailbox_forwarding_state(mailbox const& m);
// Leaves the mailbox to the destination in the owner's domain (fax
// detection off, call phase closed, routed under the owner's dial plan
// with the calling account); `cobj` becomes 0.
void mailbox_leave_to(mailbox& m, str const& destination, int calling_account);
// SetDialogState 200 "Ok" without a file: whatever plays stops.
void mailbox_stop_playback(mailbox& m);
// A key of the engine: the length check, the inactivity time-out, no key
// in "fax", a fax tone ("F") switches to "fax"; any other key goes to the
// key table of the state (mailbox_on_key).
void mailbox_on_dtmf(mailbox& m, str const& key);
// The caller's number of the call (user of the call object's From) in the
// global form of the owner's domain.
str mailbox_caller_number_of_call(mailbox const& m);

// Services of other folders the voice mail reaches through this group;
// their owners install them. Defaults: `cell_phone_included` false (no
// cell phone offered); `http_post` none (nothing sent); the others a log
// line each.
struct mailbox_neighbour_hooks {
  // Whether the owner's cell phone is for this caller now (the attendant's
  // cell-phone rules).
  bool (*cell_phone_included)(int extension, str const& caller_number) = nullptr;
  // The account's state to its watchers (phone features).
  void (*notify_account_state)(int account) = nullptr;
  // A `buttons` row's state to the phones showing it (phone features).
  void (*send_button_state)(int button, int unused) = nullptr;
  // An HTTP POST of the body to the URL for the domain; the reply goes to
  // `reply` (external service clients).
  void (*http_post)(int domain, str const& url, str const& content_type, str const& body,
                    void (*reply)(int status, str const& body)) = nullptr;
  // How lists show a caller (account directory); default: the value.
  str (*caller_display_text)(str const& value, int domain, str const& note) = nullptr;
  // The account's state items, JSON members or XML lines (hunt groups);
  // default: none.
  str (*account_state_items)(int account, int json) = nullptr;
  // An e-mail template for the domain: its own copy, the system's, the file
  // on disk or the built-in one (web server); default: the system's web
  // file.
  str (*web_file)(str const& name, int domain) = nullptr;
  // The account's web language (provisioning); default: its `lang_web`,
  // else "en".
  str (*account_web_language)(int account) = nullptr;
  // The base URL of the web interface (calls the system places itself);
  // default: empty.
  str (*click_root)() = nullptr;
  // A message-waiting call of the account to one of its cell phones (the
  // number) with these From and To texts and answer time-out in seconds;
  // 1 when it rings. Default: none (no call placed).
  int (*start_mwi_call)(int account, str const& from, str const& to, str const& number,
                        int timeout) = nullptr;
  // The account's state pushed to the web clients of its domain (presence);
  // default: none.
  void (*push_user_state)(int account, int domain) = nullptr;
  // The help link stored for a page name (web server); default: empty.
  str (*help_link)(str const& page) = nullptr;
};
extern hook_set<mailbox_neighbour_hooks> mailbox_neighbour_hook;

}  // namespace vantrel
