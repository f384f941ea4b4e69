#pragma once
// Stand-ins for the services of other subsystems (see neighbours.h) and for
// the attendant's tests of extensions until that folder provides them. The
// recording ones put "name(arg,arg...)" into acd_standin_calls, in order.
// Under ctrl_run_mutex.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "foundation/str.h"

namespace vantrel {

// Records; then `iu` (unwritten, empty for account 0) and `type` (written).
void acd_standin_set_cobj_account(int call, int account, str const& type);
void acd_standin_notify_account_watchers(int account);
void acd_standin_notify_account_state(int account);
// Least form, no record: the enabled `users` rows of the domain with that
// type, ascending.
std::set<int> acd_standin_domain_accounts_of_type(int domain, str const& type);

// Least forms of admin's texts, no record: "Name (user)" (the name alone
// when it is the user), the user alone (with " (note)"), "anonymous" for
// no user; the rows as admin's list writer makes them.
str acd_standin_caller_display_text(str const& value, int domain, str const& note);
str acd_standin_map_to_html_rows(std::map<str, str> const& rows, bool html, bool highlight,
                                 bool numbered);

// Service flags (apps/features): the stand-in reads the flag's `state`
// column ("true" when set); recorded.
str acd_standin_srvflag_state(int account);

// Until the HTTP client is installed: "HTTP address is empty" for an empty
// host, else a line that the request was dropped (webclient, level 4).
void acd_standin_email_domain_black_call(int call, str const& number, int domain);

extern std::vector<std::string> acd_standin_calls;

}  // namespace vantrel
