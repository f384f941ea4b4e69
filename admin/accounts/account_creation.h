#pragma once
// Accounts made from lists of names: a new `users` row or new names for the
// account being edited (the page variable "id"), each name a `user_alias`
// row (numbers in the domain's global form). The configuration wizard's
// XML makes extensions and accounts of other types with their settings.
// Outcome flags go into the session's page variables (`invalid_user_type`,
// `user_exists`, `user_created`, `user_primary`); log lines are in the
// config category, also in the domain's own log. Caller holds
// ctrl_run_mutex (table rules).

#include <map>
#include <vector>

#include "foundation/str.h"
#include "web/server/sessions.h"

namespace vantrel {

// True for the eleven tables that hold an account type's own settings:
// "extensions", "attendants", "callingcards", "hunts", "hoots", "srvflags",
// "ivrnodes", "colines", "acds", "conferences", "orbits" (exact case).
bool is_account_type_table(str const& type);

// Gives the account in the session's "id" (0 or empty: a new account) the
// names of the list in the domain of the session's "domain"; the first name
// becomes the primary one. Every name is checked before anything is
// written: a name held by another account (disabled ones too; "+" numbers
// in every domain), a "+" number a non-administrator session adds to an
// existing account, and a name that could break a SIP header or a file
// name (control bytes, blank, @ < > " / \) refuse the whole list. A name
// that is otherwise no valid account name is still created, with a log
// line. The account id, or 0 when refused. Also pushes the domain's trunks
// to the engine, whose settings carry the domain's numbers.
int create_account(session& s, std::vector<str> const& names, str const& type);

// The account id (decimal) of the name in the domain (a decimal text) when
// that account is an extension; empty otherwise.
str extension_account_of_name(str const& domain, str const& name);

// The wizard's operations run on a session of their own (type
// administrator, "domain" the named domain, "ip" "wizard", no "id"): the
// caller's session is left as it is, so its rights never grow and an
// account it has open never turns into the wizard's target.
//
// An extension of that name with its settings (`users` columns on the
// account, `extensions` columns through set_account_setting, in ascending
// order of name). 1 when made.
int wizard_create_extension(session& caller, str const& domain_name, str const& name,
                            std::map<str, str> const& settings);
// A text of `extension` elements (children: `primary_name` and settings)
// and `range` elements ("first-last", first below last, both at least 1);
// the settings carry over from one element to the next. 0 at an element of
// another name ("Invalid XML message."), those before it stay made; 1 at
// the end of the text.
int wizard_create_extensions_from_xml(session& caller, str const& domain_name, str const& text);
// One account of the type from a text of elements (`primary_name` and its
// settings: `users` columns, else columns of the type's table, extensions
// through set_account_setting). 1 when made.
int wizard_create_account_from_xml(session& caller, str const& domain_name, str const& type,
                                   str const& text);

// The session the hook entries and the wizard work with: type
// administrator, "domain" the domain, "ip" as given.
session administrator_session(int domain, str const& ip);

}  // namespace vantrel
