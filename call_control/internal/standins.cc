// Recording stand-ins of the services call control calls.

#include "call_control/internal/standins.h"

#include <cstring>
#include <initializer_list>

#include "call_control/calls.h"
#include "call_control/hangup.h"
#include "call_control/ringing.h"
#include "config/config_document.h"
#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "sip/registrar/control/accounts.h"
#include "sip/registrar/control/registration_store.h"

namespace vantrel {

std::vector<std::string> call_standin_calls;

void clear_call_standin_calls() { call_standin_calls.clear(); }

namespace {

void record(char const* name, std::initializer_list<str> args) {
  std::string line = name;
  for (str const& a : args) {
    line += '|';
    line += a.view();
  }
  call_standin_calls.push_back(line);
}

str num(int n) { return decimal_text(n); }

}  // namespace

void call_standin_post_set_dialog_state(int leg_row, str const& call_id, str const& play_list,
                                        int play_loop, int play_alert, int cache,
                                        str const& conference, int state_code, str const& reason,
                                        str const& picture, int moderator) {
  record("SetDialogState", {call_id, num(state_code), reason, play_list, num(play_loop),
                            num(play_alert), num(cache), conference, picture, num(moderator)});
  if (leg_row == 0 || !tables::legs.has_row(leg_row)) return;
  if (state_code >= 200 && state_code < 300 && tables::legs.get(leg_row, "connect").empty()) {
    tables::legs.set(leg_row, "connect", call_time_now().to_str());
  }
  str const state = tables::legs.get(leg_row, "state");
  if (state_code > 100 && state_code < 200 && state.empty()) {
    set_leg_state(leg_row,
                  tables::legs.get(leg_row, "inbound") == "true" ? "ringback" : "alerting");
  } else if (state_code >= 200 && state_code < 300 &&
             (state.empty() || state == "alerting" || state == "ringback")) {
    set_leg_state(leg_row, str("connected"));
  }
}

void call_standin_post_set_moh_file(str const& call_id, str const& file, int destination,
                                    int delta) {
  record("SetMohFile", {call_id, file, num(destination), num(delta)});
}

void call_standin_post_connect_calls(str const& first, str const& second) {
  record("ConnectCalls", {first, second});
}

void call_standin_set_cobj_account(int call, int account, str const& type) {
  record("set_cobj_account", {num(call), num(account), type});
  tables::cobjs.set(call, "iu", account ? num(account) : str());
  tables::cobjs.set(call, "type", type, true);
}

void call_standin_notify_account_watchers(int account) {
  record("notify_account_watchers", {num(account)});
}

void call_standin_websocket_push_call_state(int domain) {
  record("websocket_push_call_state", {num(domain)});
}

str call_standin_external_call_mark(int) { return str(); }

int call_standin_select_co_line(int trunk, str const&, str const&, int& line) {
  line = 0;
  int lines = 0;
  for (int row : tables::colines.search("trunk", num(trunk), table_max_row_id, 0, false)) {
    if (tables::colines.get(row, "type") == "o") continue;
    ++lines;
    str const leg = tables::colines.get(row, "leg");
    if (leg.empty() || leg == "0") {
      line = row;
      return 1;
    }
  }
  return lines == 0;
}

int call_standin_coline_expired(int) { return 0; }

int call_standin_acd_dial_plan(int acd) {
  int const plan = tables::users.get(acd, "dial_plan").to_int();
  if (plan != 0 && tables::dial_plan.has_row(plan)) return plan;
  return tables::domains.get(tables::users.get(acd, "domain").to_int(), "default_dialplan")
      .to_int();
}

// ---- call applications ----

void call_standin_bridge_leg_into_call(int call, int leg, int other) {
  record("bridge_leg_into_call", {num(call), num(leg), num(other)});
}

// ---- prepaid credit and event handlers -----------------------------------------------------

int call_standin_has_enough_credit(int account, str const& amount) {
  record("has_enough_credit", {num(account), amount});
  return 1;
}

void call_standin_charge_credit(int account, str const& amount) {
  record("charge_credit", {num(account), amount});
}

str call_standin_add_decimal_amounts(str const& a, str const& b) {
  record("add_decimal_amounts", {a, b});
  return str();
}

str call_standin_aoc_body(str const& amount, str const& currency) {
  return str_format("<aoc>%s %s</aoc>", str::arg_str(amount), str::arg_str(currency));
}

}  // namespace vantrel

namespace vantrel {

str call_standin_make_domain_uri(str const& destination, int domain) {
  str const lower = destination.to_lower();
  for (char const* scheme : {"sip:", "sips:", "tel:"}) {
    if (lower.leftstr(int(strlen(scheme))) == scheme) return destination;
  }
  if (destination.find("@") >= 0) return str("sip:") + destination;
  return str_format("sip:%s@%s", str::arg_str(destination),
                    str::arg_str(tables::domains.get(domain, "name")));
}

}  // namespace vantrel

namespace vantrel {

int call_standin_hold_while_connected(int call) {
  return leg_state_is_active(tables::legs.get(primary_leg(call), "state"));
}

}  // namespace vantrel
