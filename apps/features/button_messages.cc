// The phone's key presses by MESSAGE and the seizure of CO lines.
#include "apps/features/button_messages.h"

#include "apps/acd/agent_login.h"
#include "apps/attendant/camp_on.h"
#include "apps/features/internal/lookups.h"
#include "apps/features/presence_watchers.h"
#include "config/run_mutex.h"
#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/timestamp.h"
#include "routing/outbound/co_lines.h"
#include "sip/message/from_to_spec.h"

namespace vantrel {

using features_internal::decimal;
using features_internal::find_account;

namespace {

// When the text begins with the non-empty code: the rest in `rest`.
bool begins(str const& text, str const& code, str& rest) {
  if (code.empty() || text.length() < code.length()) return false;
  if (text.leftstr(code.length()) != code) return false;
  rest = text.midstr(code.length());
  return true;
}

bool equals_code(str const& text, str const& code) { return !code.empty() && text == code; }

void switch_dnd(int account, str const& key, str const& on_code, str const& off_code) {
  bool on = key == on_code;
  if (on_code == off_code) on = features_internal::extension_value(account, str("dnd")) != "true";
  if (on) {
    features_internal::set_setting(account, str("dnd"), str("true"));
  } else {
    features_internal::set_setting(account, str("dnd"), str("false"));
    if (features_internal::count_extension_legs(account) == 0) check_camp_on(account);
  }
  features_internal::send_extension_status(account);
}

void switch_agent(int account, int domain, str const& key, str const& in_code,
                  str const& out_code) {
  str rest;
  bool const by_login = begins(key, in_code, rest);
  if (!by_login) begins(key, out_code, rest);
  int const queue = rest.empty() ? 0 : find_account(domain, rest);
  bool login = by_login;
  if (in_code == out_code) {
    login = queue != 0 ? !agent_in_acd(account, queue) : find_agent_acd(account) == 0;
  }
  if (login) {
    if (queue != 0) {
      acd_login_agent(account, queue);
    } else {
      acd_login_agent_everywhere(account);
    }
    if (features_internal::count_extension_legs(account) == 0) check_camp_on(account);
  } else if (queue != 0) {
    acd_logout_agent(account, queue);
  } else {
    acd_logout_agent_everywhere(account);
  }
  features_internal::send_extension_status(account);
}

void set_forwarding(int account, str const& target) {
  features_internal::set_setting(account, str("cfa"), target);
  features_internal::send_extension_status(account);
  notify_account_state(account);
}

}  // namespace

void handle_button_message(int registration, str const&, str const& to, str const&) {
  ctrl_run_mutex.must_own("handle_button_message", __LINE__);
  if (registration == 0) return;
  int const domain = tables::registrations.get(registration, "domain").to_int();
  int const account = tables::registrations.get(registration, "tuser").to_int();
  str const key = from_to_spec(to).addr_spec().get_user();
  auto code = [&](char const* column) { return tables::domains.get(domain, column); };
  str rest;
  if (begins(key, code("code_seize"), rest)) {
    release_coline_by_name(domain, rest);
    seize_coline(domain, registration, rest);
  } else if (begins(key, code("code_unseize"), rest)) {
    release_coline_by_name(domain, rest);
  } else if (equals_code(key, code("code_dnde")) || equals_code(key, code("code_dndd"))) {
    switch_dnd(account, key, code("code_dnde"), code("code_dndd"));
  } else if (begins(key, code("code_agent_login"), rest) ||
             begins(key, code("code_agent_logout"), rest)) {
    switch_agent(account, domain, key, code("code_agent_login"), code("code_agent_logout"));
  } else if (begins(key, code("code_cfae"), rest)) {
    set_forwarding(account, rest);
  } else if (equals_code(key, code("code_cfad"))) {
    set_forwarding(account, str());
  }
}

void seize_coline(int domain, int registration, str const& name) {
  int const account = find_account(domain, name);
  if (account == 0) {
    features_internal::app_log(5, domain,
                               str_format("Seize line: Cannot find line %s", str::arg_str(name)));
    return;
  }
  int const line = tables::users.get(account, "id").to_int();
  tables::colines.set(line, "user", tables::registrations.get(registration, "fuser"));
  tables::colines.set(line, "ts", rtimestamp::now().to_hex(), true);
  notify_account_watchers(account, 0);
}

void release_coline_by_name(int domain, str const& name) {
  int const account = find_account(domain, name);
  if (account != 0) release_coline(tables::users.get(account, "id").to_int());
}

void release_coline(int line) {
  ctrl_run_mutex.must_own("release_coline", __LINE__);
  tables::colines.set(line, "user", str());
  tables::colines.set(line, "ts", str(), true);
  int const account = co_line_account(line);
  if (account != 0) notify_account_watchers(account, 0);
}

}  // namespace vantrel
