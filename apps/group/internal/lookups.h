#pragma once
// The account and call services the group features share: lookups through
// the server's and call control's hook groups, and this folder's own hook
// groups. Control half, ctrl_run_mutex held.

#include "foundation/str.h"

namespace vantrel {

int group_find_account(int domain, str const& name);
str group_extension_value(int account, char const* column);
int group_is_extension(int account);
int group_is_orbit(int account);
int group_is_ivrnode(int account);
// The account's `users` type; empty for no account.
str group_account_type(int account);
void group_notify_watchers(int account);
void group_set_cobj_account(int call, int account, str const& type);

}  // namespace vantrel
