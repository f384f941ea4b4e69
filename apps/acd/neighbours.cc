// The hook groups of the services that the agent queues call, with the
// stand-ins as defaults.
#include "apps/acd/neighbours.h"

#include "apps/acd/internal/standins.h"

namespace vantrel {

hook_set<acd_features_hooks> acd_features_hook(acd_features_hooks{
    .set_cobj_account = acd_standin_set_cobj_account,
    .notify_account_watchers = acd_standin_notify_account_watchers,
    .notify_account_state = acd_standin_notify_account_state,
    .srvflag_state = acd_standin_srvflag_state,
});

hook_set<acd_admin_hooks> acd_admin_hook(acd_admin_hooks{
    .domain_accounts_of_type = acd_standin_domain_accounts_of_type,
    .caller_display_text = acd_standin_caller_display_text,
    .map_to_html_rows = acd_standin_map_to_html_rows,
});

hook_set<acd_http_hooks> acd_http_hook;

void reset_apps_acd_hooks() {
  acd_http_hook.reset();
  acd_features_hook.reset();
  acd_admin_hook.reset();
}

}  // namespace vantrel
