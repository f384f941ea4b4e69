#include "web/forms/call_actions.h"

#include "call_control/calls.h"
#include "call_control/event_handlers.h"
#include "call_control/hangup.h"
#include "config/schema.h"
#include "engine_control/dialog_requests.h"
#include "foundation/format.h"
#include "foundation/hooks.h"
#include "foundation/log.h"
#include "apps/group/paging.h"
#include "web/server/text_helpers.h"

namespace vantrel {

void clear_call_port(int index) {
  log_line(log_general, 0,
           str_format("Web interface triggered clearing of call port %d", str::arg_int(index)));
  if (index >= 0) post_delete_call_port(index);
}

void hangup_call_by_type(int call) {
  if (!tables::cobjs.has_row(call)) return;
  str const type = tables::cobjs.get(call, "type");
  int const primary = tables::cobjs.get(call, "leg").to_int();
  auto const acd = hook_function(call_event_hook, &call_event_hooks::acd_on_hangup);
  auto const hunt = hook_function(call_event_hook, &call_event_hooks::hunt_hangup);
  if (type == "acd" && acd != nullptr) return acd(call, primary, primary);
  if (type == "hunt" && hunt != nullptr) return hunt(call, primary, primary);
  if (type == "mailbox") call_hook(call_event_hook, &call_event_hooks::mailbox_on_hangup, call);
  hangup_call(call, 486, str("Busy Here"));
}

void delete_paging(int user, int message) {
  if (user == 0) {
    log_line(log_webserver, 5, str("Error: Trying to delete paging without user logged in"));
    return;
  }
  if (message != 0 && tables::messages.has_row(message) &&
      tables::messages.get(message, "user").to_int() == user)
    hoot_stop_paging(user, message);
  admin_action_done();
}

void clear_callport_command(form_call& call) {
  clear_call_port(parameter_value(call.request.parameters, str("port")).to_int());
}

void pagedel_command(form_call& call) {
  int const user = call.s.type == session::user ? call.account.to_int() : 0;
  delete_paging(user, parameter_value(call.request.parameters, str("pagedel")).to_int());
}

void delete_call_command(form_call& call) {
  int const object = parameter_value(call.request.parameters, str("delete_call")).to_int();
  if (object == 0 || !tables::cobjs.has_row(object)) return;
  if (!session_admin_of_domain(call.s, call_domain(object))) return;
  hangup_call_by_type(object);
}

}  // namespace vantrel
