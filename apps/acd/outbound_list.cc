// The queue's outbound list.
#include "apps/acd/outbound_list.h"

#include "apps/acd/agent_login.h"
#include "apps/acd/neighbours.h"
#include "call_control/calls.h"
#include "call_control/ringing.h"
#include "call_control/routing.h"
#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "routing/outbound/number_forms.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

// The call becomes a call of the queue, with the agent as serving account.
void own_for_queue(acd& q, int queue, int agent) {
  call_hook(acd_features_hook, &acd_features_hooks::set_cobj_account, q.call, queue, str("acd"));
  q.account = queue;
  tables::cobjs.set(q.call, "ia", decimal_text(agent));
}

str from_header_of(int account) {
  return get_user_from_header(account,
                   str());
}

void refuse(acd& q, str const& message, char const* prompt) {
  call_log(log_app, 5, q.domain, message);
  acd_answer_call(q, str(prompt), 0);
  acd_set_state(q, "rejecting");
}

// The first row of the queue's list after `after` whose status is not "Ok";
// 0 for none. `any` tells whether the list has rows at all.
int next_row(int queue, int after, bool& any) {
  any = false;
  for (int row : tables::outbounds.search("user", decimal_text(queue), table_max_row_id, 0, false)) {
    any = true;
    if (row <= after) continue;
    if (tables::outbounds.get(row, "status") != "Ok") return row;
  }
  return 0;
}

}  // namespace

void acd_outbound_list_call(acd& q, int queue, int agent, int start) {
  own_for_queue(q, queue, agent);
  if (!agent_in_acd(agent, queue)) {
    refuse(q,
           str_format("Caller %s is not logged into the agent group %s",
                      str::arg_str(from_header_of(agent)), str::arg_str(from_header_of(queue))),
           "$a/ex_permission.wav");
    return;
  }
  bool any = false;
  int const row = next_row(queue, start ? 0 : q.i5, any);
  if (!any) {
    refuse(q,
           str_format("No numbers found in the outbound list for user %s",
                      str::arg_str(from_header_of(queue))),
           "$a/pb_ob_empty.wav");
    return;
  }
  if (row == 0) {
    if (start) {
      refuse(q,
             str_format("Looks like all the outbound numbers are already called successfully for user %s",
                        str::arg_str(from_header_of(queue))),
             "$a/pb_ob_no_pending.wav");
    } else {
      refuse(q,
             str_format("Completed the outbound list for user %s", str::arg_str(from_header_of(queue))),
             "$a/pb_ob_all_completed.wav");
    }
    return;
  }
  q.i5 = row;
  str const number = tables::outbounds.get(row, "number");
  call_log(log_app, 5, q.domain,
           str_format("Starting the outbound call to %s, agent %s", str::arg_str(number),
                      str::arg_str(from_header_of(agent))));
  // Each number of a run is one routing of the same call: without putting
  // the redirection count back, a list would end at the loop limit.
  str const loops = tables::cobjs.get(q.call, "loop");
  route_call_to_account(agent, dial_plan_of_account(agent), q.call,
                        make_domain_uri(number, q.domain).serialize(), str());
  tables::cobjs.set(q.call, "loop", loops);
  own_for_queue(q, queue, agent);
  acd_set_state(q, "obs");
}

}  // namespace vantrel
