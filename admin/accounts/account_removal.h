#pragma once
// Accounts and their names going away with every row and file that hangs
// on them, the account switches (disabled, enabled) and the phone actions
// on an account's registrations. Log lines in the config category (the
// switches and phone actions: general), also in the domain's own log.
// Caller holds ctrl_run_mutex (table rules).

#include "foundation/str.h"

namespace vantrel {

// Deletes the account: its registrations (as caller and as callee), its
// own button profile, its agent records, its MAC bindings (deregistered
// from the redirect service first), address book, cell numbers and pending
// wake-up call, the row of its type table with the files its columns name
// inside the recordings folder (a conference also its scheduled
// conferences), its messages (the voice-mail owner spares files that other
// rows still use), then the `users` row and its names. Rows already gone
// are passed over; account 0 does nothing.
void delete_account(int account);
// Removes one `user_alias` row. When it was the account's primary name,
// the account's next name (lowest row) becomes primary and the account's
// domain that name's; an account left without a name is deleted.
void remove_account_alias(int alias);
// Every name of the account, ascending row order; the last deletes it.
void delete_account_aliases(int account);
// Every `registrations` row whose column holds the value, with its index
// rows (delete_registration).
void delete_registrations_where(str const& column, str const& value);

// `disabled` "true" (an extension also loses its registrations, so its
// phones must register again and are then refused) or "false", written at
// once with the table's change notice. Account 0 or an account that does
// not exist: nothing.
void disable_account(int account);
void enable_account(int account);
// Extensions only: NOTIFY "check-sync;reboot=true" to every registration,
// or the check-sync without reboot to every registered phone.
void reboot_account_phones(int account);
void resync_account_phones(int account);

}  // namespace vantrel
