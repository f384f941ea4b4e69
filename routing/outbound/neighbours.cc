// The hook groups of the services that outbound routing calls, with the
// stand-ins as defaults.
#include "routing/outbound/neighbours.h"

#include "foundation/format.h"
#include "foundation/log.h"
#include "routing/outbound/internal/standins.h"
#include "server/hooks.h"

namespace vantrel {

hook_set<outbound_accounts_hooks> outbound_accounts_hook(outbound_accounts_hooks{
    .get_user_name = outbound_standin_get_user_name,
    .get_domain_name = outbound_standin_get_domain_name,
    .get_user_domain = outbound_standin_get_user_domain,
    .get_user_address = outbound_standin_get_user_address,
    .get_user_uri = outbound_standin_get_user_uri,
    .get_display_name = outbound_standin_get_display_name,
    .get_user_from_header = outbound_standin_get_user_from_header,
    .get_user_ani = outbound_standin_get_user_ani,
    .get_trunk_ani = outbound_standin_get_trunk_ani,
    .get_cfr_account = outbound_standin_get_cfr_account,
    .get_user_registrations = outbound_standin_get_user_registrations,
});

hook_set<outbound_admin_hooks> outbound_admin_hook;

hook_set<outbound_provisioning_hooks> outbound_provisioning_hook;

hook_set<outbound_acd_hooks> outbound_acd_hook;

hook_set<outbound_features_hooks> outbound_features_hook;

hook_set<outbound_web_hooks> outbound_web_hook;

hook_set<outbound_calls_hooks> outbound_calls_hook;

hook_set<outbound_engine_hooks> outbound_engine_hook;

void reset_outbound_hooks() {
  outbound_accounts_hook.reset();
  outbound_admin_hook.reset();
  outbound_provisioning_hook.reset();
  outbound_acd_hook.reset();
  outbound_features_hook.reset();
  outbound_web_hook.reset();
  outbound_calls_hook.reset();
  outbound_engine_hook.reset();
}

void send_outbound_notice(int domain, int event, str const& subject, str const& body) {
  if (hook_present(voicemail_hook, &voicemail_hooks::send_event_notification)) {
    call_hook(voicemail_hook, &voicemail_hooks::send_event_notification, domain, event, subject,
              body, str());
    return;
  }
  log_line(log_general, 5,
           str_format("Notice for domain %d (event %d): %s", str::arg_int(domain),
                      str::arg_int(event), str::arg_str(subject)),
           body);
}

}  // namespace vantrel
