#include "web/forms/neighbours.h"

#include "foundation/format.h"
#include "foundation/log.h"

namespace vantrel {

hook_set<forms_admin_hooks> forms_admin_hook;

hook_set<forms_accounts_hooks> forms_accounts_hook;

hook_set<forms_provisioning_hooks> forms_provisioning_hook;

hook_set<forms_clients_hooks> forms_clients_hook(
    forms_clients_hooks{.activesync_start = exchange_sync_unavailable});

void exchange_sync_unavailable(exchange_sync_start const& start) {
  log_line_domain(log_webserver, 3, start.domain.to_int(),
                  str_format("ActiveSync: no Exchange client to synchronise account %s",
                             str::arg_str(start.account)));
}

}  // namespace vantrel
