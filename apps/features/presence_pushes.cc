// User-state and call-state texts for websocket connections.
#include "apps/features/presence_pushes.h"

#include <set>

#include "apps/features/internal/lookups.h"
#include "apps/group/call_state_items.h"
#include "config/run_mutex.h"
#include "config/schema.h"
#include "engine_control/browser_phone.h"
#include "foundation/format.h"
#include "foundation/text_helpers.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

using features_internal::decimal;

void websocket_push_user_state(int account, int domain) {
  ctrl_run_mutex.must_own("websocket_push_user_state", __LINE__);
  str text;
  for (int key : call_hook(browser_hook, &browser_hooks::connection_keys)) {
    browser_connection c;
    if (!call_hook(browser_hook, &browser_hooks::connection, key, c)) continue;
    if (c.kind != connection_kind_websocket || c.domain != domain) continue;
    if (text.empty()) {
      text = str_format("{\"action\":\"user-state\",\"account\":%j%s}",
                        str::arg_str(get_user_name(account)),
                        str::arg_str(account_state_items(account, 1)));
    }
    call_hook(browser_hook, &browser_hooks::send_websocket_frame, key, text);
  }
}

str call_state_json(int domain, int account) {
  std::set<int> const calls =
      domain != 0 ? tables::cobjs.search("domain", decimal(domain), table_max_row_id, 0, false)
                  : tables::cobjs.list(table_max_row_id, 0, false);
  str out("{\"action\":\"call-state\",\"calls\":[");
  bool first = true;
  for (int call : calls) {
    if (account != 0 &&
        tables::legs.find2(str("ref"), decimal(call), str("ext"), decimal(account)) == 0) {
      continue;
    }
    std::set<str> const words =
        split_set(tables::legs.get(tables::cobjs.get(call, "leg").to_int(), "rm"), ' ');
    str const rec = words.empty() ? str("none") : *words.rbegin();
    if (!first) out += ",";
    first = false;
    out += str_format(
        "{\"id\":%d,\"from\":%j,\"to\":%j,\"start\":%j,\"domain\":%j,\"rec\":%j,\"cmc\":%j,"
        "\"priority\":%j,\"state\":%j}",
        str::arg_int(call), str::arg_str(tables::cobjs.get(call, "from")),
        str::arg_str(tables::cobjs.get(call, "to")), str::arg_str(tables::cobjs.get(call, "ss")),
        str::arg_str(get_domain_name(tables::cobjs.get(call, "domain").to_int())),
        str::arg_str(rec), str::arg_str(tables::cobjs.get(call, "cmc")),
        str::arg_str(tables::cobjs.get(call, "priority")),
        str::arg_str(tables::cobjs.get(call, "state")));
  }
  out += "]}";
  return out;
}

void websocket_push_call_state(int domain) {
  ctrl_run_mutex.must_own("websocket_push_call_state", __LINE__);
  for (int key : call_hook(browser_hook, &browser_hooks::connection_keys)) {
    browser_connection c;
    if (!call_hook(browser_hook, &browser_hooks::connection, key, c)) continue;
    if (c.kind != connection_kind_websocket) continue;
    if (c.websocket_watch != "calls" && c.websocket_watch != "accounts") continue;
    if (c.domain == domain) {
      call_hook(browser_hook, &browser_hooks::send_websocket_frame, key,
                call_state_json(domain, c.account));
    } else if (c.domain == 0) {
      call_hook(browser_hook, &browser_hooks::send_websocket_frame, key,
                call_state_json(0, c.account));
    }
  }
}

}  // namespace vantrel
