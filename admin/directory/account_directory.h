#pragma once
// The account directory: which domain a host name stands for, which account
// a name, number, address, SIP URI or From/To value stands for, and which
// accounts, trunks, registrations and legs belong to a domain or an account.
// Free functions over `domains`, `domain_alias`, `users`, `user_alias`,
// `trunks`, `registrations`, `regidx` and `legs`; no state, no cache, no
// lock of its own. Every call needs ctrl_run_mutex (table rules).
//
// Ids are row ids, 0 for none. Disabled accounts (`disabled` exactly
// "true") are found only where the caller asks for them.

#include <set>

#include "foundation/str.h"
#include "sip/message/sip_uri.h"

namespace vantrel {

// The domain of a host name: the `domain_alias` row of that name in lower
// case (ASCII letters only; the name is used whole, ports and dots kept),
// the lowest row id winning; else the domain of the alias "localhost" (the
// default domain); else 0. An empty name gives 0.
int find_domain(str const& name);

// The account whose `user_alias` name in the domain is exactly `name` (the
// lowest alias row wins). A disabled account gives 0 unless
// `include_disabled`. With `number_fallback`, a name the domain lacks is
// looked for in every domain: with include_disabled kept only when the
// domain has a `country_code` and the name begins with "+".
int find_account(int domain, str const& name, bool number_fallback, bool include_disabled);
// The account of the lowest `user_alias` row of that name in any domain,
// with the disabled rule above.
int find_account_any_domain(str const& name, bool include_disabled);
// The enabled account of that name in the domain (a disabled one gives 0
// without fallback); with `any_domain_fallback`, an enabled account of that
// name in any domain when the domain has no such name.
int find_enabled_account(int domain, str const& name, bool any_domain_fallback);
// The enabled account of "name@domain" (runs of "@" count as one, leading
// ones skipped); 0 when either part is empty. The domain part goes through
// find_domain; with the fallback a name found nowhere in it is looked for in
// every domain.
int find_account_by_address(str const& text, bool any_domain_fallback);
// The domain of the URI's host (always written to `domain`, 0 for none) and
// the enabled account of its user part in the domain's global number form.
// True when an account was found.
bool find_account_by_uri(sip_uri const& uri, int& account, int& domain);
// find_account_by_uri of the URI of a From or To value.
bool find_account_by_header(str const& value, int& account, int& domain);

// True when the account's `disabled` is exactly "true".
bool account_disabled(int account);
// True for "+" followed by digits only, or a non-empty text of a-z, 0-9,
// "_", "+", "-" and ".".
bool is_valid_account_name(str const& text);

// The enabled accounts whose `users` column holds the value.
std::set<int> find_accounts(str const& column, str const& value);
// The enabled accounts matching both column=value pairs (the first pair
// picks the rows).
std::set<int> domain_accounts_of_type(str const& column1, str const& value1, str const& column2,
                                      str const& value2);
std::set<int> all_enabled_accounts();
// Adds the enabled accounts of the type named low..high (decimal, no
// leading zeros) in the domain. Nothing for domain 0, an unknown table name
// or high below low.
void accounts_in_number_range(std::set<int>& out, int domain, int low, int high,
                              str const& type);
// Fills the set from the first blank-separated word of the selection: "*"
// (every enabled account of the type, replacing the set), "low-high", or one
// name; only accounts of the type are added.
void select_accounts(std::set<int>& out, str const& selection, int domain, str const& type);
// Adds the enabled trunks of the domain and every enabled global trunk.
void domain_trunks(int domain, std::set<int>& out);

// Live plain registrations (no event package) of the domain's enabled
// extensions.
int count_domain_registrations(int domain);
// `legs` rows whose `ext` is the account.
int count_extension_legs(int account);
// Deletes the `regidx` rows of the registration, then its row and file.
void delete_registration(int registration);

}  // namespace vantrel
