// DTMF digits of a call's legs.

#include "call_control/dtmf.h"

#include "call_control/applications.h"
#include "call_control/calls.h"
#include "call_control/dispatch.h"
#include "call_control/event_handlers.h"
#include "call_control/neighbours.h"
#include "call_control/recording.h"
#include "config/run_mutex.h"
#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/log.h"

namespace vantrel {

namespace {

using h = call_event_hooks;

// The digit to the application: by the primary-leg or the other-leg column.
void dispatch_digit(int call, int leg, int primary, str const& dialog, str const& digits) {
  call_app_type const type = call_app_type_of(tables::cobjs.get(call, "type"));
  if (leg != primary) {
    switch (type) {
      case app_attendant:
        run_event_handler(&h::attendant_on_called_dtmf, call, dialog, digits);
        break;
      case app_acd:
        run_event_handler(&h::acd_on_agent_dtmf, call, dialog, digits);
        break;
      case app_hunt:
        run_event_handler(&h::hunt_on_member_dtmf, call, dialog, digits);
        break;
      default:
        break;
    }
    return;
  }
  switch (type) {
    case app_attendant:
      run_event_handler(&h::attendant_on_dtmf, call, digits);
      break;
    case app_acd:
      run_event_handler(&h::acd_on_dtmf, call, digits, leg);
      break;
    case app_conference:
      run_event_handler(&h::conference_dtmf, call, digits);
      break;
    case app_caller:
      run_event_handler(&h::caller_dtmf, call, digits);
      break;
    case app_hunt:
      run_event_handler(&h::hunt_on_dtmf, call, digits);
      break;
    case app_mailbox:
      run_event_handler(&h::mailbox_on_dtmf, call, digits);
      break;
    case app_orbit:
      run_event_handler(&h::orbit_on_dtmf, call, digits);
      break;
    case app_starcode:
      run_event_handler(&h::starcode_on_dtmf, call, digits);
      break;
    case app_extcall:
      run_event_handler(&h::extcall_on_dtmf, call, digits);
      break;
    case app_srvflag:
      run_event_handler(&h::srvflag_on_dtmf, call, digits);
      break;
    case app_ivrnode:
      run_event_handler(&h::ivrnode_on_dtmf, call, digits);
      break;
    default:
      break;
  }
}

// "##" on an extension's cell-phone leg: the other party is parked on the
// extension and the cell phone gets the star-code dialogue. 1 when done.
int cell_phone_park(int call, int leg, int domain) {
  int const account = tables::legs.get(leg, "ext").to_int();
  if (!call_hook(call_admin_hook, &call_admin_hooks::is_extension, account)) return 0;
  int const other = other_active_leg(call, leg);
  if (other == 0) return 0;
  call_hook(call_group_hook, &call_group_hooks::park_cobj_on_orbit, account, call, other, leg,
            account, 1);
  call_hook(call_application_hook, &call_application_hooks::start_code_cm_dialog, domain, call,
            leg);
  return 1;
}

}  // namespace

int dtmf_sequence_expired(int leg, int ms, rtimestamp now) {
  str const stamp = tables::legs.get(leg, "stamp");
  if (stamp.empty()) return 1;
  return now.ns() - rtimestamp::from_hex(stamp).ns() >= int64_t(ms) * 1000000 ? 1 : 0;
}

void handle_dialog_dtmf(dialog_dtmf_input const& input) {
  ctrl_run_mutex.must_own("handle_dialog_dtmf", __LINE__);
  int const leg = leg_of_dialog(input.call_id);
  if (leg == 0) {
    log_dialog_not_found("DTMF", log_media, 1, input.call_id);
    return;
  }
  table& legs = tables::legs;
  int const call = legs.get(leg, "ref").to_int();
  str const type = tables::cobjs.get(call, "type");
  int const domain = call_domain(call);
  int const primary = primary_leg(call);
  if (log_enabled(log_media, 6) || (domain >= 1 && log_domain_enabled(log_media, 6, domain))) {
    call_log(log_media, 6, domain,
             str_format("Received DTMF %s, call type %s", str::arg_str(input.dtmf),
                        str::arg_str(type)));
  }
  rtimestamp const now = call_monotonic_now();
  bool const fresh = dtmf_sequence_expired(leg, 2000, now);
  str const sequence = fresh ? input.dtmf : legs.get(leg, "last") + input.dtmf;
  // Digits change often: kept without an immediate write.
  legs.set(leg, "stamp", now.to_hex());
  legs.set(leg, "last", sequence);
  if (!fresh) {
    bool const cell = !legs.get(leg, "cell_leg").empty();
    if (sequence == "##" && cell && cell_phone_park(call, leg, domain)) return;
    if (sequence != "##" || !cell) {
      table& domains = tables::domains;
      if (sequence == domains.get(domain, "record_start")) {
        handle_dialog_rec(input.call_id, "on");
      } else if (sequence == domains.get(domain, "record_end")) {
        handle_dialog_rec(input.call_id, "off");
      }
    }
  }
  dispatch_digit(call, leg, primary, input.call_id, input.dtmf);
}

}  // namespace vantrel
