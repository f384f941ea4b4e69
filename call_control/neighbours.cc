// The hook groups of call control's neighbours, made with the stand-ins.

#include "call_control/neighbours.h"

#include "call_control/applications.h"
#include "call_control/event_handlers.h"
#include "call_control/internal/standins.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

hook_set<call_engine_hooks> call_engine_hook({
    .post_set_dialog_state = call_standin_post_set_dialog_state,
    .post_set_moh_file = call_standin_post_set_moh_file,
    .post_connect_calls = call_standin_post_connect_calls,
});
// The call records (routing/records) install both; without them no leg
// leaves a record and no table is purged.
hook_set<call_records_hooks> call_records_hook;
hook_set<call_features_hooks> call_features_hook({
    .set_cobj_account = call_standin_set_cobj_account,
    .notify_account_watchers = call_standin_notify_account_watchers,
    .websocket_push_call_state = call_standin_websocket_push_call_state,
    .external_call_mark = call_standin_external_call_mark,
});
hook_set<call_routing_hooks> call_routing_hook({
    .select_co_line = call_standin_select_co_line,
    .coline_expired = call_standin_coline_expired,
    .acd_dial_plan = call_standin_acd_dial_plan,
    .make_domain_uri = call_standin_make_domain_uri,
});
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
// The lookups have no stand-in (admin installs them); the primary name is
// the registrar's own.
hook_set<call_admin_hooks> call_admin_hook({.get_user_name = get_user_name});

hook_set<call_credit_hooks> call_credit_hook({
    .has_enough_credit = call_standin_has_enough_credit,
    .charge_credit = call_standin_charge_credit,
    .add_decimal_amounts = call_standin_add_decimal_amounts,
    .aoc_body = call_standin_aoc_body,
});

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
