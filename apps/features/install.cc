// The entries the phone features fill in the groups of the layers below.
// The groups are shared with other owners, so each is read, changed entry
// by entry and installed back.
#include "apps/features/install.h"

#include "apps/acd/neighbours.h"
#include "apps/features/flag_calls.h"
#include "apps/features/flag_tick.h"
#include "apps/features/permissions.h"
#include "apps/features/service_flags.h"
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
  register_call_applications({.srvflag_new_call = srvflag_new_call});
  register_call_event_handlers({.srvflag_on_eof = srvflag_on_eof,
                                .srvflag_on_dtmf = srvflag_on_dtmf});

  call_features_hooks calls = call_features_hook.installed();
  calls.has_permission = permission_entry;
  call_features_hook.install(calls);

  outbound_features_hooks outbound = outbound_features_hook.installed();
  outbound.srvflag_state = srvflag_state;
  outbound_features_hook.install(outbound);
  group_app_features_hooks group = group_app_features_hook.installed();
  group.srvflag_state = srvflag_state;
  group_app_features_hook.install(group);

  acd_features_hooks queues = acd_features_hook.installed();
  queues.srvflag_state = srvflag_state;
  acd_features_hook.install(queues);

  phone_features_hooks phone = phone_features_hook.installed();
  phone.service_flag_tick = srvflag_tick;
  phone_features_hook.install(phone);
}

}  // namespace vantrel
