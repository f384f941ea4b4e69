#pragma once
// Stand-ins for the services of other subsystems (see neighbours.h): each
// does the least that outbound routing needs over the tables, or records
// its call where the real service acts elsewhere. They run under
// ctrl_run_mutex; the records are read by tests under the same lock.

#include <set>

#include "routing/outbound/neighbours.h"

namespace vantrel {

// ---- account lookups and caller numbers ----
str outbound_standin_get_user_name(int account);
str outbound_standin_get_domain_name(int domain);
int outbound_standin_get_user_domain(int account);
str outbound_standin_get_user_address(int account);
str outbound_standin_get_user_uri(int account, int alias);
str outbound_standin_get_display_name(int account);
str outbound_standin_get_user_from_header(int account, str const& given);
str outbound_standin_get_user_ani(int account);
str outbound_standin_get_trunk_ani(int account, int trunk, int emergency, str const& presented);
int outbound_standin_get_cfr_account(int account);
std::set<int> outbound_standin_get_user_registrations(int account, str const& event);

}  // namespace vantrel
