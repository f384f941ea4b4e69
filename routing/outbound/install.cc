#include "routing/outbound/install.h"

#include "call_control/admission.h"
#include "call_control/applications.h"
#include "call_control/calls.h"
#include "call_control/hangup.h"
#include "call_control/incoming.h"
#include "call_control/neighbours.h"
#include "call_control/ringing.h"
#include "call_control/routing.h"
#include "config/schema.h"
#include "engine_control/dialog_requests.h"
#include "engine_control/start_dialog.h"
#include "routing/outbound/co_lines.h"
#include "routing/outbound/neighbours.h"
#include "routing/outbound/number_forms.h"
#include "routing/outbound/place_call.h"
#include "routing/outbound/rates.h"
#include "server/hooks.h"

namespace vantrel {

namespace {

// A free CO line for an incoming call: lines of type "o" serve outgoing
// calls only.
int select_incoming_co_line(int trunk, str const& request_uri, str const& to, int& line) {
  return allocate_co_line(trunk, "o", 0, request_uri, to, line);
}

// A transfer destination as a URI text in the domain.
str domain_uri_text(str const& destination, int domain) {
  return make_domain_uri(destination, domain).serialize();
}

std::set<int> ring_registrations(std::set<int> const& registrations, int call, int leg,
                                 str const& from, str const& to, int, int extension) {
  return call_registrations(registrations, call, leg, from, to, extension,
                            tables::legs.get(leg, "sec") == "true", str(), str());
}

void route_to_account(int account, int dial_plan, int call, sip_uri const& destination,
                      str const& dialled_to, str const&) {
  route_call_to_account(account, dial_plan, call, destination.serialize(), dialled_to);
}

// Until the outbound-call application of a later wave exists: the call
// leaves through the dial plan of the account that owns it, or of its
// caller; a call that cannot be placed ends with the matching answer.
void extcall_route_standin(int call, str const& destination) {
  int const leg = primary_leg(call);
  int account = tables::cobjs.get(call, "iu").to_int();
  if (account == 0) account = tables::legs.get(leg, "ext").to_int();
  str const target = destination.empty() ? tables::cobjs.get(call, "to") : destination;
  int made = 0;
  switch (place_outbound_call(made, call, leg, account, target, -2147483647 - 1, 0)) {
    case placed:
    case place_handed_over:
      return;
    case place_busy:
      hangup_call(call, 486, "Busy Here");
      return;
    case place_not_permitted:
      hangup_call(call, 403, "Forbidden");
      return;
    case place_no_rate:
    case place_no_credit:
      hangup_call(call, 402, "Payment Required");
      return;
    default:
      hangup_call(call, 404, "Not Found");
  }
}

}  // namespace

void install_routing_outbound_hooks() {
  routing_hook.install({.check_free_colines = expire_co_lines});
  call_routing_hook.install(
      {.select_co_line = select_incoming_co_line,
       .coline_expired = coline_expired,
       .make_domain_uri = domain_uri_text});
  register_call_applications({.extcall_route = extcall_route_standin});
  call_credit_hook.install({.has_enough_credit = has_enough_credit,
                            .charge_credit = charge_credit,
                            .add_decimal_amounts = add_decimal_amounts,
                            .aoc_body = aoc_body});
  outbound_calls_hook.install({.create_leg = create_leg,
                               .call_registrations = ring_registrations,
                               .route_call_to_account = route_to_account,
                               .account_has_free_line = account_has_free_line,
                               .dial_plan_of_account = dial_plan_of_account,
                               .is_emergency_number = is_emergency_call,
                               .random_call_id = random_call_id,
                               .seize_co_line = seize_co_line});
  outbound_engine_hook.install({.post_start_dialog = post_start_dialog,
                                .post_set_dialog_timeout = post_set_dialog_timeout});
}

}  // namespace vantrel
