// The table of call applications; the applications register theirs.

#include "call_control/applications.h"

namespace vantrel {

// Call control registers bridge_leg_into_call itself (install_call_control_hooks).
hook_set<call_application_hooks> call_application_hook;

void register_call_applications(call_application_hooks const& entries) {
  call_application_hooks merged = call_application_hook.installed();
  auto take = [&merged, &entries](auto call_application_hooks::*entry) {
    if (entries.*entry) merged.*entry = entries.*entry;
  };
  take(&call_application_hooks::attendant_new_call);
  take(&call_application_hooks::attendant_intercom);
  take(&call_application_hooks::attendant_call_cell_phones);
  take(&call_application_hooks::extcall_route);
  take(&call_application_hooks::extcall_answer);
  take(&call_application_hooks::hunt_new_call);
  take(&call_application_hooks::conference_new_call);
  take(&call_application_hooks::orbit_new_call);
  take(&call_application_hooks::hoot_new_call);
  take(&call_application_hooks::acd_new_call);
  take(&call_application_hooks::srvflag_new_call);
  take(&call_application_hooks::ivrnode_new_call);
  take(&call_application_hooks::mailbox_start);
  take(&call_application_hooks::starcode_execute);
  take(&call_application_hooks::directed_pickup);
  take(&call_application_hooks::group_pickup);
  take(&call_application_hooks::find_parked_cobj);
  take(&call_application_hooks::bridge_leg_into_call);
  take(&call_application_hooks::start_code_cm_dialog);
  take(&call_application_hooks::make_attendant_call);
  call_application_hook.install(merged);
}

}  // namespace vantrel
