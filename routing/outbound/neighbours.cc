// The hook groups of the services that outbound routing calls (no
// defaults) and the notice of a system event.
#include "routing/outbound/neighbours.h"

#include "foundation/format.h"
#include "foundation/log.h"
#include "server/hooks.h"

namespace vantrel {

hook_set<outbound_admin_hooks> outbound_admin_hook;

hook_set<outbound_provisioning_hooks> outbound_provisioning_hook;

hook_set<outbound_acd_hooks> outbound_acd_hook;

hook_set<outbound_features_hooks> outbound_features_hook;

hook_set<outbound_web_hooks> outbound_web_hook;

hook_set<outbound_calls_hooks> outbound_calls_hook;

hook_set<outbound_engine_hooks> outbound_engine_hook;

void reset_outbound_hooks() {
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
