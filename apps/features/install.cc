// The entries the phone features fill in the groups of the layers below.
// The groups are shared with other owners, so each entry is installed on
// its own.
#include "apps/features/install.h"

#include "apps/acd/neighbours.h"
#include "apps/attendant/neighbours.h"
#include "apps/features/button_messages.h"
#include "apps/features/button_profiles.h"
#include "apps/features/flag_calls.h"
#include "apps/features/flag_tick.h"
#include "apps/features/permissions.h"
#include "apps/features/presence_documents.h"
#include "apps/features/presence_pushes.h"
#include "apps/features/presence_records.h"
#include "apps/features/presence_watchers.h"
#include "apps/features/scheduled_calls.h"
#include "apps/features/service_flags.h"
#include "apps/features/star_code_call.h"
#include "apps/features/star_code_dialogs.h"
#include "apps/group/neighbours.h"
#include "apps/voicemail/mailbox_recording.h"
#include "call_control/applications.h"
#include "call_control/event_handlers.h"
#include "call_control/neighbours.h"
#include "engine_control/instant_messages.h"
#include "routing/extcall/neighbours.h"
#include "routing/outbound/neighbours.h"
#include "server/hooks.h"
#include "sip/registrar/control/neighbours.h"

namespace vantrel {

namespace {

int permission_entry(int holder, int candidate, str const& name, int fallback) {
  return has_permission(holder, candidate, name, fallback != 0) ? 1 : 0;
}

void add_scheduled_call(int64_t when_ms, int account, str const& kind, str const& number,
                        str const& reference) {
  if (when_ms <= 0) return;
  add_wakeup_element(static_cast<uint64_t>(when_ms), account, kind, number, reference);
}

// The callers that name no subscription.
void notify_all_watchers(int account) { notify_account_watchers(account, 0); }

}  // namespace

void install_apps_features_hooks() {
  register_call_applications(
      {.srvflag_new_call = srvflag_new_call, .starcode_execute = starcode_execute_call});
  register_call_event_handlers({.starcode_on_eof = starcode_on_eof,
                                .starcode_on_hangup = starcode_on_hangup,
                                .starcode_on_dtmf = starcode_on_dtmf,
                                .starcode_hold_allowed = starcode_hold_allowed,
                                .srvflag_on_eof = srvflag_on_eof,
                                .srvflag_on_dtmf = srvflag_on_dtmf});

  install_entry(call_features_hook, &call_features_hooks::has_permission, &permission_entry);
  install_entry(outbound_features_hook, &outbound_features_hooks::srvflag_state, &srvflag_state);
  install_entry(group_app_features_hook, &group_app_features_hooks::srvflag_state, &srvflag_state);
  install_entry(acd_features_hook, &acd_features_hooks::srvflag_state, &srvflag_state);
  install_entry(phone_features_hook, &phone_features_hooks::service_flag_tick, &srvflag_tick);

  // Calls the system places at a chosen time.
  install_entry(phone_features_hook, &phone_features_hooks::schedule_wakeup_calls,
                &load_wakeup_calls);
  void (*run_due)() = &run_scheduled_call;
  install_entry(phone_features_hook, &phone_features_hooks::start_scheduled_calls, run_due);
  install_entry(group_app_features_hook, &group_app_features_hooks::add_wakeup_element,
                &add_scheduled_call);
  install_entry(group_app_features_hook, &group_app_features_hooks::remove_wakeup_elements,
                &remove_wakeup_elements);
  install_entry(extcall_features_hook, &extcall_features_hooks::add_wakeup_element,
                &add_wakeup_second);

  // The watcher hub and its documents.
  install_entry(call_features_hook, &call_features_hooks::set_cobj_account, &set_cobj_account);
  install_entry(call_features_hook, &call_features_hooks::notify_account_watchers,
                &notify_all_watchers);
  install_entry(call_features_hook, &call_features_hooks::hold_watcher_notices,
                &hold_watcher_notices);
  install_entry(call_features_hook, &call_features_hooks::release_watcher_notices,
                &release_watcher_notices);
  install_entry(call_features_hook, &call_features_hooks::websocket_push_call_state,
                &websocket_push_call_state);
  install_entry(call_features_hook, &call_features_hooks::external_call_mark,
                &external_call_mark);
  install_entry(registrar_features_hook, &registrar_features_hooks::notify_account_watchers,
                &notify_account_watchers);
  install_entry(registrar_features_hook, &registrar_features_hooks::notify_dialog_list,
                &send_dialog_list_notify);
  install_entry(registrar_features_hook, &registrar_features_hooks::notify_presence_list,
                &send_presence_list_notify);
  install_entry(outbound_features_hook, &outbound_features_hooks::notify_account_watchers,
                &notify_all_watchers);
  install_entry(acd_features_hook, &acd_features_hooks::set_cobj_account, &set_cobj_account);
  install_entry(acd_features_hook, &acd_features_hooks::notify_account_watchers,
                &notify_all_watchers);
  install_entry(acd_features_hook, &acd_features_hooks::notify_account_state,
                &notify_account_state);
  install_entry(group_app_features_hook, &group_app_features_hooks::notify_account_watchers,
                &notify_all_watchers);
  install_entry(mailbox_neighbour_hook, &mailbox_neighbour_hooks::notify_account_state,
                &notify_account_state);
  install_entry(mailbox_neighbour_hook, &mailbox_neighbour_hooks::push_user_state,
                &websocket_push_user_state);
  install_entry(attendant_neighbour_hook, &attendant_neighbour_hooks::srvflag_state, &srvflag_state);
  install_entry(attendant_neighbour_hook, &attendant_neighbour_hooks::office_hours_cover_now,
                &extension_hours_cover_now);

  // Phone buttons: the profiles, the key presses and the CO-line seizures.
  install_entry(registrar_features_hook, &registrar_features_hooks::find_button_profile,
                &find_button_profile);
  install_entry(registrar_features_hook, &registrar_features_hooks::send_button_states,
                &send_button_states);
  install_entry(message_control_hook, &message_control_hooks::handle_button_message,
                &handle_button_message);
  install_entry(call_features_hook, &call_features_hooks::release_coline, &release_coline);
  install_entry(outbound_features_hook, &outbound_features_hooks::release_coline,
                &release_coline);
  install_entry(mailbox_neighbour_hook, &mailbox_neighbour_hooks::send_button_state,
                &send_button_update);
}

}  // namespace vantrel
