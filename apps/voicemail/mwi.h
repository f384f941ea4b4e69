#pragma once
// Message-waiting indication and the one road of every account NOTIFY:
// the counts of an account's messages as `vm_indicator`, the
// simple-message-summary body, and `send_account_notify`, which sends a
// body of an event package to one subscription or registration, or to the
// account's subscriptions (plain registrations for "message-summary" and
// "check-sync;reboot=true" when there is none). A contact that is an http(s)
// URL gets the body by POST, a "soap"/"soaps" contact nothing, any other a
// SIP NOTIFY through the engine. No retry.
// Thread-safety: control half, ctrl_run_mutex held.

#include "foundation/str.h"

namespace vantrel {

// "Messages-Waiting", "Message-Account" (mailbox prefix and name at the
// domain) and, once counted, "Voice-Message" with `vm_indicator`.
str mwi_body(int account);
// Recounts (unless `mwi` is "false") and stores a changed `vm_indicator`
// through the account settings writer (which sends the NOTIFYs); always
// tells the account-state watchers and the account's message-waiting keys.
void update_mwi_state(int account);
// `update_mwi_state` only when the counts differ from `vm_indicator` (and
// `mwi` is not "false"): the end of a mailbox call tells the phones of a
// change it made, never the same counts a second time.
void refresh_mwi_state(int account);
// NOTIFY "message-summary" to the subscription, or (0) to every one and to
// the extension whose `cfr` names the account.
void notify_message_summary(int account, int subscription);
void send_account_notify(int account, int row, str const& event, str const& content_type,
                         str const& body);
// One NOTIFY or POST to one `registrations` row.
void notify_registration(int domain, int row, str const& event, str const& content_type,
                         str const& body);
// The reply of a POST made here: logged, nothing else.
void web_callback(int status, str const& body);

}  // namespace vantrel
