#include "apps/group/call_state_items.h"

#include "apps/attendant/call_settings.h"
#include "config/schema.h"
#include "foundation/format.h"

namespace vantrel {

namespace {

// Leg states by significance; the first one an extension has is reported.
char const* const leg_state_ranking[] = {"alerting", "connected", "holding", "onhold",
                                         "ringback"};
constexpr int no_leg_state = 5;

int rank_of(str const& state) {
  for (int i = 0; i < no_leg_state; ++i) {
    if (state == leg_state_ranking[i]) return i;
  }
  return no_leg_state;
}

str extension_items(int account, int json) {
  str out;
  int best = no_leg_state;
  for (int leg : tables::legs.search("ext", str_format("%d", str::arg_int(account)),
                                     table_max_row_id, 0, false)) {
    int const rank = rank_of(tables::legs.get(leg, "state"));
    if (rank < best) best = rank;
  }
  if (best < no_leg_state) {
    str const code(leg_state_ranking[best]);
    out += json ? str_format(",\"code\":\"%s\"", str::arg_str(code))
                : str_format("<code>%s</code>\r\n", str::arg_str(code));
  }
  bool registered = false;
  for (int row : tables::registrations.search("tuser", str_format("%d", str::arg_int(account)),
                                              table_max_row_id, 0, false)) {
    if (tables::registrations.get(row, "event").empty()) {
      registered = true;
      break;
    }
  }
  str const reg(registered ? "true" : "false");
  str const dnd(extension_in_dnd(account, 0) ? "true" : "false");
  if (json) {
    out += str_format(",\"registered\":%s,\"dnd\":%s", str::arg_str(reg), str::arg_str(dnd));
  } else {
    out += str_format("<registered>%s</registered>\r\n<dnd>%s</dnd>\r\n", str::arg_str(reg),
                      str::arg_str(dnd));
  }
  return out;
}

// The pickup item of a call object, when its domain has a connect code.
str pickup_item(int call, int json) {
  int const domain = tables::cobjs.get(call, "domain").to_int();
  str const code = tables::domains.get(domain, "code_connect");
  if (code.empty()) return str();
  int const leg = tables::cobjs.get(call, "leg").to_int();
  return json ? str_format(",\"pickup\":\"%s%d\"", str::arg_str(code), str::arg_int(leg))
              : str_format("<pickup>%s%d</pickup>\r\n", str::arg_str(code), str::arg_int(leg));
}

}  // namespace

str account_call_items(int account, str const& type, int json) {
  std::set<int> const calls =
      tables::cobjs.search("iu", str_format("%d", str::arg_int(account)), table_max_row_id, 0,
                           false);
  if (calls.empty()) return str();
  str out = json ? str(",\"calls\":[\r\n") : str();
  int written = 0;
  for (int call : calls) {
    str const state = tables::cobjs.get(call, "state");
    if (state.empty()) continue;
    str const app_state = tables::cobjs.get(call, "is");
    bool pickup = false;
    if (type == "acds" || type == "hunts") {
      if (app_state.empty()) continue;
      pickup = type == "acds" ? app_state == "ringing" || app_state == "next"
                              : app_state != "connected";
    }
    str const from = tables::cobjs.get(call, "from");
    str const to = tables::cobjs.get(call, "to");
    str const item = pickup ? pickup_item(call, json) : str();
    if (json) {
      if (written++ > 0) out += ",";
      out += str_format("{\"from\":%j,\"to\":%j,\"state\":%j%s}", str::arg_str(from),
                        str::arg_str(to), str::arg_str(state), str::arg_str(item));
    } else {
      out += str_format("<call>\r\n<from>%m</from>\r\n<to>%m</to>\r\n<state>%m</state>\r\n%s"
                        "</call>\r\n",
                        str::arg_str(from), str::arg_str(to), str::arg_str(state),
                        str::arg_str(item));
    }
  }
  if (json) out += "]";
  return out;
}

str account_state_items(int account, int json) {
  str const type = tables::users.get(account, "type");
  if (type == "extensions") return extension_items(account, json);
  if (type == "hunts" || type == "hoots" || type == "srvflags" || type == "acds" ||
      type == "attendants" || type == "conferences" || type == "orbits") {
    return account_call_items(account, type, json);
  }
  return str();
}

}  // namespace vantrel
