#pragma once
// Domains (tenants): a `domains` row and its host names, the `domain_alias`
// rows (lower case; the primary name is also the domain's `name`). Made
// with their defaults and star codes, renamed, and removed with the last
// name together with every account, dial plan, trunk, registration,
// address book and button profile they own; the engine learns the new list
// of names (ReplicateDomains) and the domain's trunks again. Outcome flags
// go into the caller's page variables. Caller holds ctrl_run_mutex.

#include "foundation/str.h"
#include "web/server/sessions.h"

namespace vantrel {

// A non-empty text of a-z, 0-9, "." (not first, not after another ".")
// and "-" (not first or last, not next to a "."); a final "." passes.
bool is_valid_domain_name(str const& text);
// The domain that holds the name (lower-cased), or 0.
int domain_of_alias_name(str const& name);

// Saves the domain of the session's "domain" (0 or empty, or a domain that
// no longer exists: a new one, with its defaults and star codes) under the
// primary name and the blank-separated aliases, lower-cased. Refused with 0
// and `dom_name` (a name fails the syntax) or `dom_exists` (a name belongs
// to another domain), `primary_name` and `alias_name` showing the texts
// again; nothing is written then. On success `dom_created`, `dom_primary`,
// the session's "domain" becomes the domain (its type stays as it is), the
// domain's trunks and ReplicateDomains go to the engine; the domain id.
int save_domain(session& s, str const& primary, str const& aliases);
// The 48 star codes ("*00" .. "*99") in the domain's row, written.
void set_default_star_codes(int domain);
// A named dial plan in the session's "domain": `dom_name` (and "name")
// when the trimmed name is empty or holds a character other than letters,
// digits, blank, "+", "-", "." and "_"; `dom_exists` when the domain has a
// plan of that name.
void add_dial_plan_by_name(session& s, str const& name);
// Deletes one name; the domain's primary name moves to its next name, or
// with the last name the whole domain goes (delete_domain). The engine is
// told the new list of names.
void delete_domain_alias(int alias);
// Deletes the domain and everything of it, then tells the engine the new
// list of names.
void delete_domain(int domain);
// Brings the domain's stored numbers into its current global form (account
// names from what was entered, address book numbers, cell numbers), and
// with `push_trunks` sends its trunks to the engine again.
void reformat_domain_numbers(int domain, bool push_trunks);
// Sends every trunk whose `domain` is the domain to the engine again.
void push_domain_trunks(int domain);

}  // namespace vantrel
