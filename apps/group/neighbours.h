#pragma once
// The services of the layers above that hunt groups call: one hook group per
// owner (foundation/hooks.h). No entry has a default: the owner installs its
// entries before the worker threads start, and an entry left empty does
// nothing (a service flag reads as not set, no account is an IVR node). Read
// without a lock afterwards; every entry is called with ctrl_run_mutex held.

#include <cstdint>

#include "foundation/hooks.h"
#include "foundation/str.h"

namespace vantrel {

// Owner apps/features: service flags and the watchers of accounts.
struct group_app_features_hooks {
  // "true" or "false": the state of the service-flag account.
  str (*srvflag_state)(int account) = nullptr;
  // Presence, dialog and button state of the account to all its watchers.
  void (*notify_account_watchers)(int account) = nullptr;
  // The scheduler of calls the system places itself: one call of the kind
  // due at `when_ms` (ms since 1970); and the removal of the account's
  // earliest entry of the kind (`reference` 0) or of every entry of the
  // kind whose reference is that number. No default: nothing is scheduled
  // until the phone features install theirs.
  void (*add_wakeup_element)(int64_t when_ms, int account, str const& kind, str const& number,
                             str const& reference) = nullptr;
  void (*remove_wakeup_elements)(int account, str const& kind, int reference) = nullptr;
};
extern hook_set<group_app_features_hooks> group_app_features_hook;

// Owner admin: the account types this folder cannot read from the layers
// below.
struct group_admin_hooks {
  int (*is_ivrnode)(int account) = nullptr;
};
extern hook_set<group_admin_hooks> group_admin_hook;

// Back to empty groups (tests).
void reset_apps_group_hooks();

}  // namespace vantrel
