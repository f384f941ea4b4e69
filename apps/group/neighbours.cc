#include "apps/group/neighbours.h"

#include "apps/group/internal/standins.h"

namespace vantrel {

hook_set<group_app_features_hooks> group_app_features_hook({
    .srvflag_state = group_standin_srvflag_state,
    .notify_account_watchers = group_standin_notify_account_watchers,
});

hook_set<group_admin_hooks> group_admin_hook({
    .is_ivrnode = group_standin_is_ivrnode,
});

void reset_apps_group_hooks() {
  group_app_features_hook.reset();
  group_admin_hook.reset();
}

}  // namespace vantrel
