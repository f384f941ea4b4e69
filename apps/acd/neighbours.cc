// The hook groups of the services that the agent queues call. They have no
// defaults: the owners install theirs before the worker threads start.
#include "apps/acd/neighbours.h"

namespace vantrel {

hook_set<acd_features_hooks> acd_features_hook;
hook_set<acd_admin_hooks> acd_admin_hook;
hook_set<acd_http_hooks> acd_http_hook;

void reset_apps_acd_hooks() {
  acd_http_hook.reset();
  acd_features_hook.reset();
  acd_admin_hook.reset();
}

}  // namespace vantrel
