// The hook groups of call control's neighbours. Every owner installs its
// group before the worker threads start; an entry left empty is skipped.

#include "call_control/neighbours.h"

#include "call_control/applications.h"
#include "call_control/event_handlers.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

// Call control installs its own engine writers (install_call_control_hooks).
hook_set<call_engine_hooks> call_engine_hook;
// The call records (routing/records) install both; without them no leg
// leaves a record and no table is purged.
hook_set<call_records_hooks> call_records_hook;
// The phone features install the watcher hub; without it a call object
// gets no owner and no watcher hears of it.
hook_set<call_features_hooks> call_features_hook;
// Outbound routing installs the CO lines and the domain URIs; without it an
// incoming trunk call finds no line and is refused.
hook_set<call_routing_hooks> call_routing_hook;
// The message store (apps/voicemail) installs set_diversion and
// create_message_record, the attendant match_mailbox_prefix; without them no
// call gets a Diversion, no recording gets a row and no mailbox number
// matches.
hook_set<call_voicemail_hooks> call_voicemail_hook;
hook_set<call_group_hooks> call_group_hook;
hook_set<call_acd_hooks> call_acd_hook;
hook_set<call_web_hooks> call_web_hook;
// cti installs csta_call_event; without it no leg change reaches a monitor.
hook_set<call_cti_hooks> call_cti_hook;
// clients installs the CRM client; without it no call is filed.
hook_set<call_clients_hooks> call_clients_hook;
// Admin installs the lookups; the primary name is
// the registrar's own.
hook_set<call_admin_hooks> call_admin_hook({.get_user_name = get_user_name});

// Outbound routing installs the prepaid credit; without it no prepaid
// account has enough credit for a priced call.
hook_set<call_credit_hooks> call_credit_hook;

void reset_call_control_hooks() {
  call_engine_hook.reset();
  call_credit_hook.reset();
  call_event_hook.reset();
  call_records_hook.reset();
  call_features_hook.reset();
  call_group_hook.reset();
  call_acd_hook.reset();
  call_routing_hook.reset();
  call_voicemail_hook.reset();
  call_web_hook.reset();
  call_cti_hook.reset();
  call_clients_hook.reset();
  call_admin_hook.reset();
  call_application_hook.reset();
}

}  // namespace vantrel
