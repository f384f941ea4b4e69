#pragma once
// An account as the control half sees it: a `users` row id (0: none) turned
// into its domain, names, address, SIP URI, display name and From/To text,
// and the accounts named by the call-forward column `cfr`. Plain reads of
// `users`, `user_alias`, `domains`, `extensions` and the typed account
// tables; only get_user_domain writes (it repairs a missing users.domain).
// Thread-safety: the caller holds ctrl_run_mutex (table rules).

#include "foundation/str.h"

namespace vantrel {

// The account's domain row id: users.domain, else the domain of its primary
// alias, which is then written back into users.domain (to disk at once).
// 0 for account 0 or when neither is set.
int get_user_domain(int account);
// domains.name of the row.
str get_domain_name(int domain);
// The name of the account's primary alias; empty when the account does not
// exist.
str get_user_name(int account);
// "name@domain" of the primary alias (the domain of the alias row itself).
str get_user_address(int account);
// "sip:name@domain" of an alias row of the account (0: the primary one).
str get_user_uri(int account, int alias);
// The account's name-addr for From and To headers: for an extension with its
// first and family name as display name. A non-empty `given` text is handed
// back unchanged when the account's domain has `canon` "false".
str get_user_from_header(int account, str const& given);
// The display name by account type and the domain's `display_format`; an
// extension without names shows its account name. Empty for unknown types.
str get_display_name(int account);
// The `display` texts of every alias of the account, the primary alias
// first; only that first one when `first_only` is 1, else joined by blanks.
str get_alias_display(int account, int first_only);
// The account that the extension's `cfr` names in its own domain, else the
// account itself.
int get_cfr_account(int account);
// The extension account of the domain whose `cfr` is exactly the text; 0
// when none.
int find_extension_by_cfr(int domain, str const& text);

}  // namespace vantrel
