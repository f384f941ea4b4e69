#pragma once
// Stand-ins for the services of other folders (see neighbours.h) and for
// the attendant's tests of callers and extensions until that folder
// provides them. The recording ones put "name(arg,arg...)" into
// group_standin_calls, in order. Under ctrl_run_mutex.

#include <string>
#include <vector>

#include "foundation/str.h"

namespace vantrel {

// Least form: the `srvflags` row's `state` is "true", else "false".
str group_standin_srvflag_state(int account);
// Records.
void group_standin_notify_account_watchers(int account);

// Least form: the account's `users` type is "ivrnodes".
int group_standin_is_ivrnode(int account);

void group_standin_email_domain_black_call(int call, str const& number, int domain);

extern std::vector<std::string> group_standin_calls;

}  // namespace vantrel
