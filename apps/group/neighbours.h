#pragma once
// The services of the layers above that hunt groups call: one hook group per
// owner (foundation/hooks.h). Each entry defaults to a stand-in of this
// folder (group_standin_*, internal/standins.h); the owner installs its
// entries before the worker threads start. Read without a lock afterwards;
// every entry is called with ctrl_run_mutex held.

#include "foundation/hooks.h"
#include "foundation/str.h"

namespace vantrel {

// Owner apps/features: service flags and the watchers of accounts.
struct group_app_features_hooks {
  // "true" or "false": the state of the service-flag account.
  str (*srvflag_state)(int account) = nullptr;
  // Presence, dialog and button state of the account to all its watchers.
  void (*notify_account_watchers)(int account) = nullptr;
};
extern hook_set<group_app_features_hooks> group_app_features_hook;

// Owner admin: the account types this folder cannot read from the layers
// below.
struct group_admin_hooks {
  int (*is_ivrnode)(int account) = nullptr;
};
extern hook_set<group_admin_hooks> group_admin_hook;

// Back to the stand-ins (tests).
void reset_apps_group_hooks();

}  // namespace vantrel
