// Recording stand-ins of the services call control calls.

#include "call_control/internal/standins.h"

#include <initializer_list>

#include "call_control/calls.h"
#include "call_control/hangup.h"
#include "config/schema.h"
#include "foundation/format.h"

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

int account_enabled(int account) {
  return tables::users.has_row(account) && tables::users.get(account, "disabled") != "true";
}

int domain_by_name(str const& name) {
  if (name.empty()) return 0;
  str const lower = name.to_lower();
  int const own = tables::domains.find("name", lower);
  if (own != 0) return own;
  int const alias = tables::domain_alias.find("name", lower);
  return alias ? tables::domain_alias.get(alias, "domain").to_int() : 0;
}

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
    set_leg_state(leg_row, tables::legs.get(leg_row, "inbound") == "true" ? "ringback" : "alerting");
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

void call_standin_write_leg_cdr(int call, int leg) { record("write_leg_cdr", {num(call), num(leg)}); }

void call_standin_purge_old_rows(str const& keep, atimestamp now, str const& table_name,
                                 str const& time_column, str const& file_column) {
  record("purge_old_rows", {keep, now.to_str(), table_name, time_column, file_column});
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

str call_standin_start_c2d2_call(int account, str const& account_name, str const& destination) {
  record("start_c2d2_call", {num(account), account_name, destination});
  return str();
}

void call_standin_hoot_play_next(int account, int message) {
  record("hoot_play_next", {num(account), num(message)});
}

void call_standin_acd_next_stage_timer(int call) { record("acd_next_stage_timer", {num(call)}); }

void call_standin_clear_web_call(int call) {
  record("clear_web_call", {num(call)});
  str const type = tables::cobjs.get(call, "type");
  if (type == "acd" || type == "hunt") return;
  hangup_call(call, 486, str("Busy Here"));
}

void call_standin_csta_call_event(int leg, str const& unused, str const& state,
                                  str const& cause) {
  record("csta_call_event", {num(leg), unused, state, cause});
}

void call_standin_crm_login(crm_call_fields const& f) {
  record("crm_login", {f.key, f.username, f.password, f.address, f.number, f.direction,
                       f.duration, f.cmc, num(f.final)});
}

int call_standin_find_account_by_address(str const& address) {
  int const at = address.find("@");
  if (at <= 0) return 0;
  int const domain = domain_by_name(address.midstr(at + 1));
  if (domain == 0) return 0;
  str const name = address.leftstr(at);
  for (int alias : tables::user_alias.search("domain", num(domain), 2147483647, 0, false)) {
    if (tables::user_alias.get(alias, "name") != name) continue;
    int const account = tables::user_alias.get(alias, "user").to_int();
    if (account_enabled(account)) return account;
  }
  return 0;
}

str call_standin_get_user_name(int account) {
  return tables::user_alias.get(tables::users.get(account, "alias").to_int(), "name");
}

int call_standin_is_extension(int account) {
  return account != 0 && tables::users.get(account, "type") == "extensions";
}

int call_standin_is_hoot(int account) {
  return account != 0 && tables::users.get(account, "type") == "hoots";
}

str call_standin_get_extension_value(int account, str const& column) {
  if (!call_standin_is_extension(account)) return str();
  return tables::extensions.get(tables::users.get(account, "id").to_int(), column);
}

}  // namespace vantrel
