#include "routing/outbound/install.h"

#include "call_control/admission.h"
#include "call_control/calls.h"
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

}  // namespace

void install_routing_outbound_hooks() {
  routing_hook.install({.check_free_colines = expire_co_lines});
  call_routing_hook.install(
      {.select_co_line = select_incoming_co_line,
       .coline_expired = coline_expired,
       .make_domain_uri = domain_uri_text});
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
