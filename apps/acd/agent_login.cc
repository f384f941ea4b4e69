// Agent log-in and log-out, membership, availability records and the CTI
// agent state.
#include "apps/acd/agent_login.h"

#include "apps/acd/acd_call.h"
#include "apps/acd/neighbours.h"
#include "apps/attendant/call_settings.h"
#include "call_control/calls.h"
#include "call_control/neighbours.h"
#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/timestamp.h"
#include "foundation/wildcard.h"
#include "server/hooks.h"
#include "server/timezone.h"
#include "sip/registrar/control/accounts.h"
#include "sip/registrar/control/registration_store.h"

namespace vantrel {

namespace {

void login_log(int level, int domain, str const& message) {
  call_log(log_app, level, domain, message);
}

int queue_row(int queue) { return tables::users.get(queue, "id").to_int(); }
str queue_setting(int queue, char const* column) {
  return tables::acds.get(queue_row(queue), column);
}

int resolve(int domain, str const& name) {
  return call_hook(accounts_hook, &accounts_hooks::find_account, domain, name);
}

str extension_value(int account, char const* column) {
  return call_hook(accounts_hook, &accounts_hooks::get_extension_value, account, str(column));
}

std::set<int> domain_queues(int domain) {
  return call_hook(acd_admin_hook, &acd_admin_hooks::domain_accounts_of_type, domain,
                   str("acds"));
}

// 1 when the name matches a word of the patterns.
int name_matches(str const& name, str const& patterns) {
  for (str const& pattern : acd_list_words(patterns)) {
    if (wildcard_match(name, pattern)) return 1;
  }
  return 0;
}

int one_queue_only(int agent) { return extension_value(agent, "num_acds").to_int() == 1; }

void log_only_one_queue(int agent, int domain, int other) {
  login_log(5, domain,
            str_format("Agent %s is allowed to login to only 1 ACD & already logged into ACD %s",
                       str::arg_str(get_user_address(agent)),
                       str::arg_str(get_user_address(other))));
}

str now_text() { return call_time_now().to_str(); }

}  // namespace

std::vector<str> acd_list_words(str const& text) {
  std::vector<str> out;
  for (int n = 0;; n++) {
    str const w = text.word(n, ' ');
    if (w.empty()) break;
    out.push_back(w);
  }
  return out;
}

int agent_in_acd(int agent, int queue) {
  int const domain = get_user_domain(agent);
  for (str const& name : acd_list_words(queue_setting(queue, "agents"))) {
    if (resolve(domain, name) == agent) return 1;
  }
  return 0;
}

int find_agent_acd(int agent) {
  if (agent == 0) return 0;
  for (int queue : domain_queues(get_user_domain(agent))) {
    if (agent_in_acd(agent, queue)) return queue;
  }
  return 0;
}

str agent_acd_names(int agent) {
  str out;
  for (int queue : domain_queues(get_user_domain(agent))) {
    if (!agent_in_acd(agent, queue)) continue;
    if (!out.empty()) out += ' ';
    out += get_user_name(queue);
  }
  return out;
}

int acd_login_agent(int agent, int queue) {
  int const domain = get_user_domain(agent);
  if (one_queue_only(agent)) {
    int const other = find_agent_acd(agent);
    if (other != 0 && other != queue) {
      log_only_one_queue(agent, domain, other);
      return 0;
    }
  }
  str const jump = queue_setting(queue, "jump");
  if (jump.empty()) {
    login_log(8, domain, str_format("Users are not allowed to jump in or out of %s",
                                    str::arg_str(get_user_address(queue))));
    return 0;
  }
  str const name = get_user_name(agent);
  if (!name_matches(name, jump)) {
    login_log(8, domain, str_format("Agent %s is not part of jump in-out setting of %s",
                                    str::arg_str(get_user_address(agent)),
                                    str::arg_str(get_user_address(queue))));
    return 0;
  }
  std::vector<str> const words = acd_list_words(queue_setting(queue, "agents"));
  bool found = false;
  for (str const& word : words) {
    if (resolve(domain, word) == agent) {
      found = true;
      break;
    }
  }
  track_availability(agent, queue, str(), "login");
  if (found) return 1;
  str list;
  if (queue_setting(queue, "ipos") == "false") {
    for (str const& word : words) list += word + " ";
    list += name;
  } else {
    list = name;
    for (str const& word : words) list += str(" ") + word;
  }
  list = list.trim(' ');
  tables::acds.set(queue_row(queue), "agents", list, true, true);
  str const queue_name = get_user_name(queue);
  if (list.empty()) {
    login_log(8, domain, str_format("No agents are in the ACD %s", str::arg_str(queue_name)));
  } else {
    login_log(8, domain, str_format("Agents %s are in the ACD %s", str::arg_str(list),
                                    str::arg_str(queue_name)));
  }
  call_hook(acd_features_hook, &acd_features_hooks::notify_account_state, agent);
  login_log(8, domain, str_format("Agent %s is logged into %s",
                                  str::arg_str(get_user_address(agent)),
                                  str::arg_str(get_user_address(queue))));
  return 1;
}

int acd_logout_agent(int agent, int queue) {
  int const domain = get_user_domain(agent);
  str const jump = queue_setting(queue, "jump");
  if (jump.empty()) {
    login_log(8, domain, str_format("Users are not allowed to jump in or out of %s",
                                    str::arg_str(get_user_address(queue))));
    return 0;
  }
  if (!name_matches(get_user_name(agent), jump)) {
    login_log(6, domain,
              str_format("Agent %s is not part of jump in-out setting of %s, ignore logout "
                         "operation",
                         str::arg_str(get_user_address(agent)),
                         str::arg_str(get_user_address(queue))));
    return 0;
  }
  str list;
  int remaining = 0;
  bool found = false;
  for (str const& word : acd_list_words(queue_setting(queue, "agents"))) {
    if (resolve(domain, word) == agent) {
      found = true;
      continue;
    }
    if (remaining++ > 0) list += ' ';
    list += word;
  }
  if (!found) {
    login_log(6, domain, str_format("Agent %s is not logged out of %s (was not logged in)",
                                    str::arg_str(get_user_address(agent)),
                                    str::arg_str(get_user_address(queue))));
    return 0;
  }
  int const minstaff = queue_setting(queue, "minstaff").to_int();
  if (remaining < minstaff) {
    login_log(6, domain,
              str_format("Agent %s attempted to to log out from %s, but the minimum number of %d "
                         "agents in the queue does not allow that",
                         str::arg_str(get_user_address(agent)),
                         str::arg_str(get_user_address(queue)), str::arg_int(minstaff)));
    return 0;
  }
  track_availability(agent, queue, "logout", "logout");
  tables::acds.set(queue_row(queue), "agents", list, true, true);
  str const queue_name = get_user_name(queue);
  if (list.empty()) {
    login_log(8, domain,
              str_format("No agents will be in the ACD %s", str::arg_str(queue_name)));
  } else {
    login_log(8, domain, str_format("Agents %s are in the ACD %s", str::arg_str(list),
                                    str::arg_str(queue_name)));
  }
  call_hook(acd_features_hook, &acd_features_hooks::notify_account_state, agent);
  login_log(8, domain, str_format("Agent %s is logged out of %s",
                                  str::arg_str(get_user_address(agent)),
                                  str::arg_str(get_user_address(queue))));
  return 1;
}

int acd_login_agent_everywhere(int agent) {
  int const domain = get_user_domain(agent);
  if (one_queue_only(agent)) {
    int const other = find_agent_acd(agent);
    if (other != 0) {
      log_only_one_queue(agent, domain, other);
      return 0;
    }
  }
  int any = 0;
  for (int queue : domain_queues(domain)) {
    if (acd_login_agent(agent, queue)) any = 1;
  }
  return any;
}

int acd_logout_agent_everywhere(int agent) {
  int any = 0;
  for (int queue : domain_queues(get_user_domain(agent))) {
    if (acd_logout_agent(agent, queue)) any = 1;
  }
  return any;
}

void track_availability(int agent, int queue, str const& reason, str const& action) {
  int const domain = get_user_domain(agent);
  str const e = decimal_text(agent);
  str const g = decimal_text(queue);
  int const newest = tables::login.find_last2("e", e, "g", g);
  if (action == "login") {
    login_log(8, domain, str_format("track_availability: Agent %s is logged in to %s",
                                    str::arg_str(get_user_name(agent)),
                                    str::arg_str(get_user_name(queue))));
    if (newest == 0 || !tables::login.get(newest, "n").empty()) {
      int const row = tables::login.create_row(false);
      if (row != 0) {
        tables::login.set(row, "e", e);
        tables::login.set(row, "g", g);
        tables::login.set(row, "s", now_text());
        tables::login.write_row(row, true);
      }
    }
  } else {
    login_log(8, domain, str_format("track_availability: Agent %s is logged out of %s",
                                    str::arg_str(get_user_name(agent)),
                                    str::arg_str(get_user_name(queue))));
    if (newest != 0) {
      if (tables::login.get(newest, "n").empty()) {
        tables::login.set(newest, "n", now_text());
        tables::login.set(newest, "r", reason);
        tables::login.write_row(newest, true);
      }
    } else {
      int const row = tables::login.create_row(false);
      if (row != 0) {
        tables::login.set(row, "e", e);
        tables::login.set(row, "g", g);
        tables::login.set(row, "n", now_text());
        tables::login.set(row, "r", reason);
        tables::login.write_row(row, true);
      }
    }
  }
  // Rows closed before today's midnight go; the walk stops at the first
  // open period.
  int year = 0, month = 0, day = 0;
  int64_t const midnight =
      get_local_date(int64_t(call_time_now().get_time()), get_domain_timezone(domain), year,
                     month, day);
  uint64_t const midnight_ms = uint64_t(midnight > 0 ? midnight : 0) * 1000;
  for (int row : tables::login.search2("e", e, "g", g, table_max_row_id, 0, false)) {
    str const closed = tables::login.get(row, "n");
    if (closed.empty()) break;
    if (atimestamp::from_str(closed).ms() <= midnight_ms) tables::login.delete_row(row);
  }
}

void track_availability_all(int agent, str const& reason, str const& action) {
  for (int queue : domain_queues(get_user_domain(agent))) {
    track_availability(agent, queue, reason, action);
  }
}

void acd_logout_unanswering_agent(acd const& q) {
  if (q.setting("logout") == "false") return;
  int const primary = tables::cobjs.get(q.call, "leg").to_int();
  for (int leg :
       tables::legs.search("ref", decimal_text(q.call), table_max_row_id, 0, false)) {
    if (leg == primary) continue;
    int const agent = tables::legs.get(leg, "ext").to_int();
    if (agent == 0 || !tables::users.has_row(agent)) continue;
    str const name = get_user_name(agent);
    if (acd_logout_agent_everywhere(agent)) {
      login_log(5, q.domain,
                str_format("Logout Agent %s who did not answer the call", str::arg_str(name)));
    } else {
      login_log(5, q.domain, str_format("Could not logout Agent %s. Check agent group settings",
                                        str::arg_str(name)));
    }
  }
}

str acd_agent_state(int settings_row, str const& address) {
  int const at = address.find("@");
  str const user = at < 0 ? address : address.leftstr(at);
  if (!name_matches(user, tables::acds.get(settings_row, "all_agents"))) return "agentNull";
  int recover = tables::acds.get(settings_row, "recover_time").to_int();
  if (recover <= 0) recover = 5;
  int const account =
      call_hook(call_admin_hook, &call_admin_hooks::find_account_by_address, address);
  if (account == 0) return str();
  if (extension_in_dnd(account, 0)) return "dnd";
  if (get_user_registrations(get_cfr_account(account), str()).empty()) return "not registered";
  str const avail = extension_value(account, "avail");
  if (!avail.empty()) {
    // A stamp from before a reboot lies in the future: its time is over.
    int const age = rtimestamp_diff_s(call_monotonic_now(), rtimestamp::from_hex(avail));
    if (age >= 0 && age < recover) return "agentWorkingAfterCall";
  }
  if (tables::legs.find("ext", decimal_text(account)) != 0) return "agentBusy";
  return "agentReady";
}

}  // namespace vantrel
