#pragma once
// The one writer of an extension's settings and its companions. Every part
// of the control half changes an extension setting through
// set_account_setting, which keeps the MAC bindings (`macs`), the cell
// numbers (`cells`) and the pending wake-up call in step with the stored
// text and tells phones, CTI monitors and the agent queues about the change.
// Caller holds ctrl_run_mutex (table rules); nothing here waits.

#include "foundation/str.h"

namespace vantrel {

// Stores `value` in the column `name` of the account's `extensions` row
// (the row its `id` names; the type is not checked) when it differs from
// the stored text, then runs the notices of that setting. "mac" items are
// cleaned to upper-case hex digits (an item without any is dropped) and
// rebound, each address keeping its password; a MAC address bound to an
// account of another domain refuses the whole change (two log lines,
// nothing touched). "cell_dis" rebuilds `cells`; "wakeup" is normalised to
// "h:mm" and rescheduled; these three rebuild on every call, changed or
// not. "agent_login" is no column: "true" (any case) logs the agent in to
// every queue of its domain, anything else out.
void set_account_setting(int account, str const& name, str const& value);

// Replaces each of `password`, `web_pass` (random_password) and `mb_pin`
// (random_pin) that the password policy calls weak, through
// set_account_setting; with all three secure only a log line.
void secure_account_credentials(int account);

// Empty an extension for a new user: its recorded name and greetings, its
// messages (through the voice-mail owner, which spares files other rows
// use), its personal address book, then every column of its row; its cell
// numbers and pending wake-up call go with the row, and its MAC bindings
// unless `keep`. With `keep` the credentials (`password`, `web_pass`,
// `mb_pin`, `mac`) are written back and `name_use` becomes "false".
// clear_extension_data also deletes the account's own button profile;
// reset_extension deletes its call records (`cdre`) instead and with
// `keep` also restores `profile`.
void clear_extension_data(int account, bool keep);
void reset_extension(int account, bool keep);

// "7:5" -> "7:05", "730" -> "7:30", "0645" -> "6:45"; empty stays empty.
str normalise_wakeup_time(str const& value);
// An item of a `mac` value as stored: a-f raised, everything but 0-9 and
// A-F dropped.
str clean_mac_address(str const& item);

}  // namespace vantrel
