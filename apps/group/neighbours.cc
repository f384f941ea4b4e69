// The hook groups of the services that hunt groups call. They have no
// defaults: the owners install theirs before the worker threads start.
#include "apps/group/neighbours.h"

namespace vantrel {

hook_set<group_app_features_hooks> group_app_features_hook;
hook_set<group_admin_hooks> group_admin_hook;

void reset_apps_group_hooks() {
  group_app_features_hook.reset();
  group_admin_hook.reset();
}

}  // namespace vantrel
