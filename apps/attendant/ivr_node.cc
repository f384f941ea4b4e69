// The IVR node: answering, keys, rules and local actions.

#include "apps/attendant/ivr_node.h"

#include <map>

#include "apps/attendant/entry.h"
#include "apps/attendant/ivr_service.h"
#include "apps/attendant/prompt_words.h"
#include "call_control/applications.h"
#include "call_control/call_records.h"
#include "call_control/calls.h"
#include "call_control/event_handlers.h"
#include "call_control/hangup.h"
#include "call_control/neighbours.h"
#include "call_control/recording.h"
#include "call_control/ringing.h"
#include "call_control/routing.h"
#include "config/schema.h"
#include "engine_control/dialog_policy.h"
#include "engine_control/dialog_requests.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/regex.h"
#include "server/hooks.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

char const* const node_columns[3] = {"is", "if", "i1"};
char const* const blanks = " \t\r\n";

void node_log(ivrnode const& n, int level, str const& message) {
  call_log(log_app, level, n.domain(), message);
}

// The greeting, without the words the node's domain may not play.
str greeting(ivrnode const& n) {
  return allowed_prompt_words(n.setting("wavfile"), prompt_scope::domain, n.domain());
}

void stop_playing(ivrnode const& n) {
  post_set_dialog_state(n.leg, n.call_id, str(), 0, 0, 0, str(), 200, str("Ok"), str(), 0);
}

void arm_timeout(ivrnode const& n) {
  str const seconds = n.setting("timeout").trim(blanks);
  if (seconds.empty()) return;
  post_set_dialog_timeout(n.call_id, decimal_text(seconds.to_int() * 1000), str("ivrto"),
                          str("T"));
}

// Hands the call to the destination in the node's domain; the destination's
// application owns the call object from here on.
void hand_on(ivrnode& n, str const& destination) {
  int const call = n.cobj;
  set_call_phase(call, str());
  str const uri = call_hook(call_routing_hook, &call_routing_hooks::make_domain_uri, destination,
                            n.domain());
  n.cobj = 0;
  route_call_to_account(n.user, dial_plan_of_account(n.user), call, uri, str());
}

// True when the rules sent the call on.
bool initial_match(ivrnode& n, str const& text, str const& rules) {
  str const result = ivrnode_apply_rules(rules, text);
  if (result.empty()) return false;
  node_log(n, 7, str_format("IVR Node: Go to %s because of initial match", str::arg_str(result)));
  ivrnode_handle_result(n, result, false);
  return true;
}

// One "name=value" parameter of an action item; false for an empty name.
struct action_item {
  str command;
  std::map<str, str> parameters;
};

action_item parse_action_item(str const& item) {
  action_item out;
  int const question = item.find("?");
  out.command = question < 0 ? item : item.leftstr(question);
  if (question < 0) return out;
  str const rest = item.midstr(question + 1);
  for (int i = 0;; ++i) {
    str const parameter = rest.word(i, '&');
    if (parameter.empty()) {
      if (rest.words_from(i, '&').empty()) break;
      continue;
    }
    int const equals = parameter.find("=");
    str const name = equals < 0 ? parameter : parameter.leftstr(equals);
    if (name.empty()) continue;
    out.parameters[name] = equals < 0 ? str() : parameter.midstr(equals + 1);
  }
  return out;
}

str parameter(action_item const& item, char const* name) {
  auto const it = item.parameters.find(str(name));
  return it == item.parameters.end() ? str() : it->second;
}

// Runs the ":"-separated items after "action" for the result. Items after a
// "goto" or a "bye" are not carried out: the call is no longer the node's.
void run_local_actions(ivrnode& n, str const& address, str const& result) {
  int const domain = n.domain();
  int const target =
      call_hook(accounts_hook, &accounts_hooks::find_account, domain, result);
  auto user_missing = [&] {
    if (target != 0) return false;
    node_log(n, 3, str_format("IVR Node: User %s not found", str::arg_str(result)));
    return true;
  };
  for (int i = 1;; ++i) {
    str const text = address.word(i, ':');
    if (text.empty()) {
      if (address.words_from(i, ':').empty()) break;
      continue;
    }
    action_item const item = parse_action_item(text);
    if (item.command == "dialplan") {
      if (user_missing()) continue;
      str const name = parameter(item, "plan");
      int const plan = tables::dial_plan.find2(str("name"), name, str("domain"),
                                               decimal_text(domain));
      if (plan == 0) {
        node_log(n, 3, str_format("IVR Node: Dial plan %s not found", str::arg_str(name)));
        continue;
      }
      tables::users.set(target, "dial_plan", decimal_text(plan), true, true);
      node_log(n, 8, str_format("IVR Node: Set dial plan for u %s to %s", str::arg_str(result),
                                str::arg_str(name)));
    } else if (item.command == "set") {
      if (user_missing()) continue;
      str const name = parameter(item, "name");
      if (name.empty()) {
        node_log(n, 3, str("IVR Node: Parameter not set"));
        continue;
      }
      call_hook(accounts_hook, &accounts_hooks::set_account_setting, target, name,
                parameter(item, "value"));
    } else if (item.command == "cmc") {
      if (user_missing()) continue;
      set_call_cmc(n.cobj, parameter(item, "value"));
    } else if (item.command == "goto") {
      str const destination = parameter(item, "dest");
      if (destination.empty()) {
        node_log(n, 3, str("IVR Node: Destination missing for goto"));
        continue;
      }
      hand_on(n, destination);
      return;
    } else if (item.command == "bye") {
      hangup_call(n.cobj, 486, str("Busy Here"));
      return;
    } else {
      node_log(n, 3, str_format("IVR Node: Unknown action %s", str::arg_str(item.command)));
    }
  }
}

bool call_exists(int call) { return call != 0 && tables::cobjs.has_row(call); }

void on_dtmf(int call, str const& key) {
  if (!call_exists(call)) return;
  ivrnode n(call, 0);
  ivrnode_on_dtmf(n, key);
}

void on_timeout(int call, str const& name, str const& value) {
  if (!call_exists(call)) return;
  ivrnode n(call, 0);
  ivrnode_on_timeout(n, name, value);
}

void on_eof(int call) {
  if (!call_exists(call)) return;
  ivrnode n(call, 0);
  ivrnode_on_eof(n);
}

void new_call(int call, str const&) {
  if (!call_exists(call)) return;
  ivrnode n(call, 0);
  ivrnode_new_call(n);
}

}  // namespace

ivrnode::ivrnode(int call_object, int leg_row) : cobj(call_object), leg(leg_row) {
  table& cobjs = tables::cobjs;
  if (leg == 0) leg = cobjs.get(cobj, "leg").to_int();
  if (leg != 0) call_id = tables::legs.get(leg, "id");
  user = cobjs.get(cobj, "iu").to_int();
  if (user != 0) node = tables::users.get(user, "id").to_int();
  for (int i = 0; i < 3; ++i) loaded[i] = cobjs.get(cobj, node_columns[i]);
  state = loaded[0];
  playlist = loaded[1];
  digits = loaded[2];
}

ivrnode::~ivrnode() {
  table& cobjs = tables::cobjs;
  if (cobj == 0 || !cobjs.has_row(cobj)) return;
  str const* const now[3] = {&state, &playlist, &digits};
  bool changed = false;
  for (int i = 0; i < 3; ++i) {
    if (*now[i] == loaded[i]) continue;
    cobjs.set(cobj, node_columns[i], *now[i], false, true);
    changed = true;
  }
  if (changed) cobjs.write_row(cobj, true);
}

str ivrnode::setting(char const* column) const {
  if (node == 0) return str();
  return tables::ivrnodes.get(node, column);
}

int ivrnode::domain() const { return user == 0 ? 0 : get_user_domain(user); }

str ivrnode_apply_rules(str const& rules, str const& text) {
  for (int i = 0;; ++i) {
    str const rule = rules.word(i, str(blanks));
    if (rule.empty()) {
      if (rules.words_from(i, str(blanks)).trim(blanks).empty()) return str();
      continue;
    }
    str const result = regex_replace(text, rule);
    if (!result.empty()) return result;
  }
}

void ivrnode_new_call(ivrnode& n) {
  hangup_other_legs(n.cobj, n.leg, 486, str("Busy Here"));
  if (!n.call_id.empty()) post_clear_dialog_timeout(n.call_id);
  set_call_state(n.cobj, str("idle"));
  str const lang = n.setting("lang");
  if (!lang.empty()) {
    node_log(n, 7, str_format("IVR Node: Set language to %s", str::arg_str(lang)));
    tables::cobjs.set(n.cobj, "lang", lang, true, true);
  }
  n.digits = str();
  str const match_from = n.setting("match_from");
  if (!match_from.trim(blanks).empty() &&
      initial_match(n, attendant_uri_user(tables::cobjs.get(n.cobj, "from")), match_from)) {
    return;
  }
  str const match_to = n.setting("match_to");
  if (!match_to.trim(blanks).empty() &&
      initial_match(n, attendant_uri_user(tables::cobjs.get(n.cobj, "to")), match_to)) {
    return;
  }
  set_call_phase(n.cobj, str("dt"));
  set_call_state(n.cobj, str("connected"));
  n.state = str("announcement");
  n.playlist = greeting(n);
  ivrnode_play_next(n);
  arm_timeout(n);
}

bool ivrnode_play_next(ivrnode& n) {
  str file;
  str const list = n.playlist.trim(blanks);
  if (!list.empty()) {
    int end = 0;
    while (end < list.length() && !str(blanks).contains(list[end])) ++end;
    file = list.leftstr(end);
    n.playlist = list.midstr(end).trim(blanks);
  }
  post_set_dialog_state(n.leg, n.call_id, file, 0, 1, 0, str(), 200, str("Ok"), str(), 0);
  return !file.empty();
}

void ivrnode_on_dtmf(ivrnode& n, str const& key) {
  if (key.length() != 1) {
    node_log(n, 0, str_format("Received unknown DTMF %s", str::arg_str(key)));
    return;
  }
  if (n.digits.empty() && n.setting("mute") != "false") stop_playing(n);
  n.digits += key;
  str const result = ivrnode_apply_rules(n.setting("match"), n.digits);
  if (result == "-") {
    ivrnode_handle_result(n, str(), true);
    return;
  }
  if (!result.empty()) {
    ivrnode_handle_result(n, result, true);
    return;
  }
  if (key != "E" && key != "T") arm_timeout(n);
}

void ivrnode_on_timeout(ivrnode& n, str const& name, str const& value) {
  if (name == "ivrto") ivrnode_on_dtmf(n, value);
}

void ivrnode_on_eof(ivrnode& n) {
  if (ivrnode_play_next(n)) return;
  n.playlist = greeting(n);
  ivrnode_play_next(n);
  ivrnode_on_dtmf(n, str("E"));
}

void ivrnode_handle_result(ivrnode& n, str const& result, bool use_service) {
  str const address = use_service ? n.setting("soap_uri").trim(blanks) : str();
  if (address.empty()) {
    if (result.empty()) {
      hangup_call(n.cobj, 486, str("Busy Here"));
      return;
    }
    hand_on(n, result);
    return;
  }
  if (address.word(0, ':').equal_nocase("action")) {
    run_local_actions(n, address, result);
    return;
  }
  ivrnode_ask_service(n, result);
}

void install_ivrnode_hooks() {
  register_call_applications({.ivrnode_new_call = new_call});
  register_call_event_handlers(
      {.ivrnode_on_eof = on_eof, .ivrnode_on_timeout = on_timeout, .ivrnode_on_dtmf = on_dtmf});
}

}  // namespace vantrel
