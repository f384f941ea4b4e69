// Ringing the chosen agents on their phones and cell phones.
#include "apps/acd/ring_agents.h"

#include <limits>

#include "apps/acd/acd_call.h"
#include "apps/acd/group_identity.h"
#include "apps/acd/neighbours.h"
#include "apps/attendant/cell_phones.h"
#include "call_control/calls.h"
#include "call_control/ringing.h"
#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "routing/outbound/place_call.h"
#include "server/hooks.h"
#include "sip/message/from_to_spec.h"
#include "sip/registrar/control/accounts.h"
#include "sip/registrar/control/registration_store.h"

namespace vantrel {

namespace {

void ring_log(acd const& q, str const& message) { call_log(log_app, 8, q.domain, message); }

// Places a call to every cell phone of the agent; 1 when one was placed.
int ring_cell_phones(acd const& q, int agent) {
  int placed_any = 0;
  for (int row : tables::cells.search("user", decimal_text(agent), table_max_row_id, 0, false)) {
    int leg = 0;
    if (place_outbound_call(leg, q.call, q.leg, q.account, tables::cells.get(row, "number"),
                            std::numeric_limits<int>::min(), 1) != placed ||
        leg == 0) {
      continue;
    }
    tables::legs.set(leg, "ext", decimal_text(agent), true);
    placed_any = 1;
  }
  return placed_any;
}

}  // namespace

int acd_ring_agents(acd const& q, std::set<int> const& agents) {
  int const secure = tables::legs.get(q.leg, "sec") == "true";
  str const melody = q.setting("melody");
  str const no_cell_forking = q.setting("ncf");
  str const from = group_call_from_header(q.call, q.setting("display"), q.setting("from_header"));
  str const to = tables::cobjs.get(q.call, "to");
  str const queue_name = get_user_name(q.account);
  int count = 0;
  for (int agent : agents) {
    str const agent_name = get_user_name(agent);
    if (!account_has_free_line(agent, 1, 0)) {
      ring_log(q, str_format("ACD %s: Agent %s can not have more calls",
                             str::arg_str(queue_name), str::arg_str(agent_name)));
      continue;
    }
    std::set<int> const registrations = get_user_registrations(get_cfr_account(agent), str());
    if (!registrations.empty()) {
      count++;
      call_registrations(registrations, q.call, q.leg, from, to, agent, secure, melody, str());
    }
    if (no_cell_forking == "true") {
      ring_log(q, str_format("ACD %s: Cell phone forking is turned off. So no need to even check "
                             "the extension's cell phone settings",
                             str::arg_str(queue_name)));
      continue;
    }
    str const cell_acd =
        call_hook(accounts_hook, &accounts_hooks::get_extension_value, agent, str("cell_acd"));
    if (!(cell_acd == "true" || (cell_acd == "unreg" && registrations.empty()))) {
      ring_log(q, str_format("ACD %s: Do not include the cell phone for agent %s, regs %d",
                             str::arg_str(queue_name), str::arg_str(agent_name),
                             str::arg_int(static_cast<int>(registrations.size()))));
      continue;
    }
    from_to_spec const caller(tables::cobjs.get(q.call, "from"));
    str const number = call_hook(provisioning_hook, &provisioning_hooks::global_number_of_domain,
                                 q.domain, caller.addr_spec().get_user());
    if (!cell_phone_included(agent, number)) {
      ring_log(q, str_format("ACD %s: Do not call the cell phone of agent %s at this time, regs %d",
                             str::arg_str(queue_name), str::arg_str(agent_name),
                             str::arg_int(static_cast<int>(registrations.size()))));
      continue;
    }
    if (ring_cell_phones(q, agent)) {
      call_hook(acd_features_hook, &acd_features_hooks::notify_account_watchers, agent);
    }
  }
  return count;
}

}  // namespace vantrel
