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

hook_set<outbound_provisioning_hooks> outbound_provisioning_hook(outbound_provisioning_hooks{
    .domain_web_language = outbound_standin_domain_web_language,
});

hook_set<outbound_acd_hooks> outbound_acd_hook;

hook_set<outbound_features_hooks> outbound_features_hook(outbound_features_hooks{
    .notify_account_watchers = outbound_standin_notify_account_watchers,
});

hook_set<outbound_web_hooks> outbound_web_hook;

hook_set<outbound_calls_hooks> outbound_calls_hook(outbound_calls_hooks{
    .create_leg = outbound_standin_create_leg,
    .call_registrations = outbound_standin_call_registrations,
    .route_call_to_account = outbound_standin_route_call_to_account,
    .account_has_free_line = outbound_standin_account_has_free_line,
    .dial_plan_of_account = outbound_standin_dial_plan_of_account,
    .is_emergency_number = outbound_standin_is_emergency_number,
    .random_call_id = outbound_standin_random_call_id,
    .seize_co_line = outbound_standin_seize_co_line,
});

hook_set<outbound_engine_hooks> outbound_engine_hook(outbound_engine_hooks{
    .post_start_dialog = outbound_standin_post_start_dialog,
    .post_set_dialog_timeout = outbound_standin_post_set_dialog_timeout,
});

hook_set<outbound_transport_hooks> outbound_transport_hook(outbound_transport_hooks{
    .get_hostport_host = outbound_standin_get_hostport_host,
    .get_hostport_port = outbound_standin_get_hostport_port,
});

void reset_outbound_hooks() {
  outbound_accounts_hook.reset();
  outbound_admin_hook.reset();
  outbound_provisioning_hook.reset();
  outbound_acd_hook.reset();
  outbound_features_hook.reset();
  outbound_web_hook.reset();
  outbound_calls_hook.reset();
  outbound_engine_hook.reset();
  outbound_transport_hook.reset();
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
