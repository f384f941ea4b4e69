// Agent selection in stages and the queries about a queue.
#include "apps/acd/agent_selection.h"

#include <algorithm>
#include <map>
#include <utility>

#include "apps/acd/acd_call.h"
#include "apps/acd/agent_login.h"
#include "apps/acd/neighbours.h"
#include "apps/acd/ring_agents.h"
#include "call_control/calls.h"
#include "config/schema.h"
#include "engine_control/dialog_requests.h"
#include "engine_control/playback.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/random.h"
#include "server/hooks.h"
#include "sip/message/from_to_spec.h"
#include "sip/registrar/control/accounts.h"
#include "apps/acd/internal/lookups.h"
#include "apps/attendant/call_settings.h"
#include "sip/registrar/control/registration_store.h"

namespace vantrel {

int (*acd_random_key)() = random_number;

namespace {

void select_log(int level, int domain, str const& message) {
  call_log(log_app, level, domain, message);
}

str queue_row_setting(int settings_row, char const* column) {
  return tables::acds.get(settings_row, column);
}

int queue_settings_row(int queue) { return tables::users.get(queue, "id").to_int(); }

// A positive number of the setting, else the fallback.
int positive_or(str const& text, int fallback) {
  int const n = text.to_int();
  return n > 0 ? n : fallback;
}

str agent_list(str const& agents, str const& escalation, int escalated) {
  if (!escalated || escalation.empty()) return agents;
  if (agents.empty()) return escalation;
  return agents + " " + escalation;
}

void set_next_and_notify(acd& q) {
  if (q.is == "ringing" || q.is == "next") return;
  acd_set_state(q, "next");
  tables::cobjs.set(q.call, "is", q.is, true);
  call_hook(acd_features_hook, &acd_features_hooks::notify_account_watchers, q.account);
}

// The extensions of the list in order, unknown names and other accounts
// logged and skipped.
std::vector<int> list_extensions(str const& list, int domain) {
  std::vector<int> out;
  for (str const& word : acd_agent_words(list)) {
    int const account = acd_lookup::find_account(domain, word);
    if (account == 0 || !acd_lookup::is_extension(account)) {
      select_log(5, domain, str_format("Account %s is not an extension", str::arg_str(word)));
      continue;
    }
    out.push_back(account);
  }
  return out;
}

atimestamp stamp_of(int call) { return atimestamp::from_str(tables::cobjs.get(call, "ss")); }

// The caller text of a queued call: the global form of its `from` user.
str caller_text(int call, int domain) {
  from_to_spec const from(tables::cobjs.get(call, "from"));
  str const user = from.addr_spec().get_user();
  if (user.empty()) return user;
  return call_hook(provisioning_hook, &provisioning_hooks::global_number_of_domain, domain, user);
}

// acd_waiting_callers(queue) is not empty: stops at the first caller text.
bool has_waiting_caller(int queue) {
  str const iu = decimal_text(queue);
  int const domain = get_user_domain(queue);
  for (char const* state : {"waiting", "next", "init"}) {
    for (int call : tables::cobjs.search2("iu", iu, "is", state, table_max_row_id, 0, false)) {
      if (!caller_text(call, domain).empty()) return true;
    }
  }
  return false;
}

}  // namespace

std::vector<str> acd_agent_words(str const& text) {
  str const trimmed = text.trim(str(" \t\r\n"));
  std::vector<str> out;
  int const n = trimmed.length();
  int i = 0;
  while (i < n) {
    while (i < n && trimmed[i] == ' ') i++;
    int j = i;
    while (j < n && trimmed[j] != ' ') j++;
    if (j > i) out.push_back(trimmed.midstr(i, j - i));
    i = j;
  }
  return out;
}

str acd_agent_names(std::set<int> const& agents) {
  str out;
  for (int agent : agents) {
    if (!out.empty()) out = out + ", ";
    out = out + get_user_name(agent);
  }
  return out;
}

namespace {

// The other queues of the domain with a higher priority (positive `prio`
// below this queue's) that have callers waiting; none when this queue has no
// priority.
std::vector<int> higher_queues_with_callers(int settings_row, int domain) {
  std::vector<int> out;
  int const prio = queue_row_setting(settings_row, "prio").to_int();
  if (prio == 0) return out;
  std::set<int> const queues =
      call_hook(acd_admin_hook, &acd_admin_hooks::domain_accounts_of_type, domain, str("acds"));
  for (int other : queues) {
    int const other_row = queue_settings_row(other);
    if (other_row == settings_row) continue;
    int const other_prio = queue_row_setting(other_row, "prio").to_int();
    if (other_prio == 0 || other_prio >= prio) continue;
    if (has_waiting_caller(other)) out.push_back(other);
  }
  return out;
}

bool agent_available(int call, int settings_row, str const& name, int agent, int recover_seconds,
                     std::vector<int> const* held_by) {
  int const domain = get_user_domain(agent);
  auto refuse = [&](char const* text) {
    select_log(8, domain, str_format(text, str::arg_str(name)));
    return false;
  };
  if (extension_in_dnd(agent, 0)) return refuse("ACD: Extension %s is on DND");
  if (get_user_registrations(get_cfr_account(agent), str()).empty() &&
      acd_lookup::extension_value(agent, "cell_acd") == "false") {
    return refuse("ACD: agent %s has no registrations & no cell phone inclusion");
  }
  std::set<int> const legs =
      tables::legs.search("ext", decimal_text(agent), table_max_row_id, 0, false);
  if (!legs.empty()) {
    if (queue_row_setting(settings_row, "multicall") != "true") {
      return refuse("ACD: Extension %s has another call");
    }
    if (acd_lookup::extension_value(agent, "cw") == "false") {
      return refuse("ACD: Extension %s has call waiting disabled");
    }
    for (int leg : legs) {
      if (tables::legs.get(leg, "ref").to_int() == call &&
          tables::legs.get(leg, "state") == "alerting") {
        select_log(8, domain,
                   str_format("ACD: Extension %s is already in the alerting state for this call %d",
                              str::arg_str(name), str::arg_int(call)));
        return false;
      }
    }
  }
  str const avail = acd_lookup::extension_value(agent, "avail");
  if (!avail.empty()) {
    rtimestamp const now = call_monotonic_now();
    if (rtimestamp_diff_s(now, rtimestamp::from_hex(avail)) < recover_seconds) {
      return refuse("ACD: Extension %s is in recovery time");
    }
  }
  std::vector<int> own;
  if (held_by == nullptr) {
    own = higher_queues_with_callers(settings_row, domain);
    held_by = &own;
  }
  for (int other : *held_by) {
    if (agent_in_acd(agent, other)) {
      return refuse(
          "ACD: Free agent %s is not selected because a higher priority Q has calls waiting for it");
    }
  }
  return true;
}

// The agent is in acd_available_agents(call, queue, domain, 0): one of the
// accounts the queue's `agents` name (`listed`), an extension, and
// available. Only that agent is looked at.
bool listed_agent_available(int call, int settings_row, std::set<int> const& listed, int agent,
                            std::vector<int> const& held_by) {
  if (listed.count(agent) == 0 || !acd_lookup::is_extension(agent)) return false;
  return agent_available(call, settings_row, get_user_name(agent), agent,
                         positive_or(queue_row_setting(settings_row, "recover_time"), 5), &held_by);
}

}  // namespace

bool acd_agent_available(int call, int settings_row, str const& name, int agent,
                         int recover_seconds) {
  return agent_available(call, settings_row, name, agent, recover_seconds, nullptr);
}

std::set<int> acd_available_agents(int call, int queue, int domain, int escalated) {
  int const row = queue_settings_row(queue);
  int const recover = positive_or(queue_row_setting(row, "recover_time"), 5);
  str const list =
      agent_list(queue_row_setting(row, "agents"), queue_row_setting(row, "escagents"), escalated);
  std::vector<int> const held_by = higher_queues_with_callers(row, domain);
  std::set<int> out;
  for (int agent : list_extensions(list, domain)) {
    if (out.count(agent) != 0) continue;
    if (agent_available(call, row, get_user_name(agent), agent, recover, &held_by)) {
      out.insert(agent);
    }
  }
  return out;
}

std::set<int> acd_choose_agents(acd const& q, std::set<int> const& available) {
  int const limit = positive_or(q.setting("speed_limit").word(0, '/'), 1);
  str const algorithm = q.setting("algorithm");
  std::set<int> out;
  if (algorithm == "idle") {
    std::vector<int> order;
    for (str const& word : acd_agent_words(q.setting("usage"))) {
      int const id = word.to_int();
      if (id > 0 && available.count(id) != 0 &&
          std::find(order.begin(), order.end(), id) == order.end()) {
        order.push_back(id);
      }
    }
    for (int agent : available) {
      if (std::find(order.begin(), order.end(), agent) == order.end()) {
        order.insert(order.begin(), agent);
      }
    }
    for (int agent : order) {
      if (static_cast<int>(out.size()) >= limit) break;
      out.insert(agent);
    }
    return out;
  }
  if (algorithm == "list") {
    str const all = q.setting("all_agents");
    str const esc = q.setting("escagents");
    str const names = all.empty() ? esc : (esc.empty() ? all : all + " " + esc);
    for (str const& word : acd_agent_words(names)) {
      if (static_cast<int>(out.size()) >= limit) break;
      int const account = acd_lookup::find_account(q.domain, word);
      if (account == 0) {
        select_log(3, q.domain, str_format("ACD: User %s not found", str::arg_str(word)));
        continue;
      }
      if (available.count(account) != 0) out.insert(account);
    }
    return out;
  }
  std::map<int, int> by_key;
  for (int agent : available) {
    int key = acd_random_key();
    while (by_key.count(key) != 0) key = acd_random_key();
    by_key[key] = agent;
  }
  for (auto const& [key, agent] : by_key) {
    if (static_cast<int>(out.size()) >= limit) break;
    out.insert(agent);
  }
  return out;
}

void acd_next_stage(acd& q) {
  str const name = get_user_name(q.account);
  int const esctime = q.setting("esctime").to_int();
  int const delay = positive_or(q.setting("delay"), 5);
  int const elapsed = atimestamp_diff_s(call_time_now(), stamp_of(q.call));
  str const maxcall = q.setting("maxcall");
  if (!maxcall.empty()) {
    int const connected = tables::cobjs.count("iu", decimal_text(q.account), "state", "connected");
    if (connected > maxcall.to_int()) {
      select_log(7, q.domain,
                 str_format("ACD: cobj %d maximum calls %d reached", str::arg_int(q.call),
                            str::arg_int(maxcall.to_int())));
      return;
    }
  }
  std::set<int> const available =
      acd_available_agents(q.call, q.account, q.domain, elapsed > esctime ? 1 : 0);
  if (available.empty()) {
    select_log(7, q.domain,
               str_format("ACD: cobj %d Next stage in %s has no agents available",
                          str::arg_int(q.call), str::arg_str(name)));
    set_next_and_notify(q);
  } else {
    std::set<int> const chosen = acd_choose_agents(q, available);
    select_log(7, q.domain,
               str_format("ACD: cobj %d Next stage in %s has %d agents available, %s selected",
                          str::arg_int(q.call), str::arg_str(name),
                          str::arg_int(static_cast<int>(available.size())),
                          str::arg_str(acd_agent_names(chosen))));
    int const rung = acd_ring_agents(q, chosen);
    if (rung >= 1 && (q.is == "waiting" || q.is == "next")) {
      acd_set_ring_timeout(q);
      acd_set_state(q, "ringing");
      if (q.setting("ringback") != "false") {
        post_set_moh_file(q.dialog, str(), 0, acd_silence_step);
        acd_answer_call(q, acd_lookup::extension_value(q.account, "ringback_file"), 1);
      }
      tables::cobjs.set(q.call, "is", q.is, true);
      call_hook(acd_features_hook, &acd_features_hooks::notify_account_watchers, q.account);
    } else {
      set_next_and_notify(q);
    }
  }
  post_set_dialog_timeout(q.dialog, acd_seconds_to_ms_text(delay), "next_stage", str());
}

int acd_select_policy(int queue, int call) {
  str const iu = decimal_text(queue);
  for (char const* blocker : {"next", "ringing"}) {
    int const found = tables::cobjs.find2("iu", iu, "is", blocker);
    if (found != 0 && found != call) return 0;
  }
  int const row = queue_settings_row(queue);
  bool const same = queue_row_setting(row, "policy") == "same";
  bool looked_up = false;  // at the first remembered agent
  std::set<int> listed;
  std::vector<int> held_by;
  int const domain = get_user_domain(queue);
  // Earliest `ss` first; among equal stamps the higher call object.
  std::pair<atimestamp, int> best{atimestamp(), 0}, preferred{atimestamp(), 0};
  auto better = [](std::pair<atimestamp, int> const& candidate,
                   std::pair<atimestamp, int> const& held) {
    if (held.second == 0) return true;
    if (candidate.first != held.first) return candidate.first < held.first;
    return candidate.second > held.second;
  };
  for (int other : tables::cobjs.search2("iu", iu, "is", "waiting", table_max_row_id, 0, false)) {
    if (other == call) continue;
    std::pair<atimestamp, int> const entry{stamp_of(other), other};
    if (better(entry, best)) best = entry;
    if (!same) continue;
    int const book = tables::cobjs.get(other, "i4").to_int();
    if (book == 0) continue;
    str const stored = tables::adrbook.get(book, "agent");
    if (stored.empty()) continue;
    int const agent = acd_agent_of_entry(stored, domain);
    if (agent == 0) continue;
    if (!looked_up) {
      // Once per choice: the queue's agents and the queues that hold them.
      for (str const& word : acd_agent_words(queue_row_setting(row, "agents"))) {
        listed.insert(acd_lookup::find_account(domain, word));
      }
      held_by = higher_queues_with_callers(row, domain);
      looked_up = true;
    }
    if (!listed_agent_available(other, row, listed, agent, held_by)) continue;
    if (better(entry, preferred)) preferred = entry;
  }
  return preferred.second != 0 ? preferred.second : best.second;
}

std::set<str> acd_waiting_callers(int queue) {
  std::set<str> out;
  str const iu = decimal_text(queue);
  int const domain = get_user_domain(queue);
  for (char const* state : {"waiting", "next", "init"}) {
    for (int call : tables::cobjs.search2("iu", iu, "is", state, table_max_row_id, 0, false)) {
      str const text = caller_text(call, domain);
      if (!text.empty()) out.insert(text);
    }
  }
  return out;
}

int acd_queue_position(acd const& q) {
  atimestamp const own = stamp_of(q.call);
  str const iu = decimal_text(q.account);
  int ahead = 0;
  for (char const* state : {"waiting", "next"}) {
    for (int call : tables::cobjs.search2("iu", iu, "is", state, table_max_row_id, 0, false)) {
      if (call == q.call || tables::cobjs.get(call, "type") != "acd") continue;
      if (stamp_of(call) < own) ahead++;
    }
  }
  return ahead;
}

bool acd_check_agents_dnd(acd const& q, int escalated) {
  str const list = agent_list(q.setting("agents"), q.setting("escagents"), escalated);
  for (int agent : list_extensions(list, q.domain)) {
    if (!extension_in_dnd(agent, 0)) return false;
  }
  return true;
}

bool acd_check_agents_registered(acd const& q, int escalated) {
  str const list = agent_list(q.setting("agents"), q.setting("escagents"), escalated);
  for (int agent : list_extensions(list, q.domain)) {
    if (!get_user_registrations(agent, str()).empty()) return false;
  }
  return true;
}

int acd_agent_of_entry(str const& value, int domain) {
  from_to_spec const entry(value);
  sip_uri const& uri = entry.addr_spec();
  str const user = uri.get_user();
  if (user.empty() || acd_lookup::find_domain(uri.get_host()) != domain || domain == 0) return 0;
  return acd_lookup::find_account(domain, user);
}

}  // namespace vantrel
