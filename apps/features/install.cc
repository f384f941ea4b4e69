// The entries the phone features fill in the groups of the layers below.
// The groups are shared with other owners, so each entry is installed on
// its own.
#include "apps/features/install.h"

#include "apps/acd/neighbours.h"
#include "apps/attendant/neighbours.h"
#include "apps/features/flag_calls.h"
#include "apps/features/flag_tick.h"
#include "apps/features/permissions.h"
#include "apps/features/service_flags.h"
#include "apps/features/star_code_call.h"
#include "apps/group/neighbours.h"
#include "call_control/applications.h"
#include "call_control/event_handlers.h"
#include "call_control/neighbours.h"
#include "routing/outbound/neighbours.h"
#include "server/hooks.h"

namespace vantrel {

namespace {

int permission_entry(int holder, int candidate, str const& name, int fallback) {
  return has_permission(holder, candidate, name, fallback != 0) ? 1 : 0;
}

}  // namespace

void install_apps_features_hooks() {
  register_call_applications(
      {.srvflag_new_call = srvflag_new_call, .starcode_execute = starcode_execute_call});
  register_call_event_handlers({.starcode_on_eof = starcode_on_eof,
                                .starcode_on_hangup = starcode_on_hangup,
                                .starcode_hold_allowed = starcode_hold_allowed,
                                .srvflag_on_eof = srvflag_on_eof,
                                .srvflag_on_dtmf = srvflag_on_dtmf});

  install_entry(call_features_hook, &call_features_hooks::has_permission, &permission_entry);
  install_entry(outbound_features_hook, &outbound_features_hooks::srvflag_state, &srvflag_state);
  install_entry(group_app_features_hook, &group_app_features_hooks::srvflag_state, &srvflag_state);
  install_entry(acd_features_hook, &acd_features_hooks::srvflag_state, &srvflag_state);
  install_entry(phone_features_hook, &phone_features_hooks::service_flag_tick, &srvflag_tick);
  install_entry(attendant_neighbour_hook, &attendant_neighbour_hooks::srvflag_state, &srvflag_state);
  install_entry(attendant_neighbour_hook, &attendant_neighbour_hooks::office_hours_cover_now,
                &extension_hours_cover_now);
}

}  // namespace vantrel
