// Stand-ins of call control, engine requests, phone features,
// the web dictionary, CSV texts and host:port texts. The engine requests,
// ringing and hand-overs are recorded (the engine and the applications act
// on them elsewhere); the rest works over the tables.
#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/random.h"
#include "foundation/text_helpers.h"
#include "routing/outbound/dial_plan.h"
#include "routing/outbound/internal/standins.h"
#include "server/hooks.h"

namespace vantrel {

outbound_standin_records outbound_standin_record;

void clear_outbound_standin_records() { outbound_standin_record = outbound_standin_records(); }

namespace {

str decimal(int n) { return str_format("%d", str::arg_int(n)); }

}  // namespace

// ---- call control ----

int outbound_standin_create_leg(int inbound, str const& dialog_id, str const& call_id,
                                str const& from, str const& to, int call, int trunk, int secure) {
  int const leg = tables::legs.create_row(false);
  if (leg == 0) return 0;
  tables::legs.set(leg, "ref", decimal(call));
  tables::legs.set(leg, "id", dialog_id);
  tables::legs.set(leg, "cid", call_id);
  tables::legs.set(leg, "from", from);
  tables::legs.set(leg, "to", to);
  if (trunk != 0) tables::legs.set(leg, "trunk", decimal(trunk));
  tables::legs.set(leg, "inbound", inbound ? "true" : "false");
  tables::legs.set(leg, "sec", secure ? "true" : "false");
  return leg;
}

std::set<int> outbound_standin_call_registrations(std::set<int> const& registrations, int call,
                                                  int leg, str const& from, str const& to,
                                                  int account, int extension) {
  outbound_standin_record.registration_calls.push_back(
      {decimal(call), decimal(leg), from, to, decimal(account), decimal(extension)});
  std::set<int> legs;
  for (int registration : registrations) {
    int const made = outbound_standin_create_leg(0, str(), outbound_standin_random_call_id(), from,
                                                 to, call, 0, 0);
    if (made == 0) continue;
    tables::legs.set(made, "reg", decimal(registration));
    legs.insert(made);
  }
  return legs;
}

void outbound_standin_route_call_to_account(int account, int dial_plan, int call,
                                            sip_uri const& destination, str const& text1,
                                            str const& text2) {
  outbound_standin_record.account_routings.push_back(
      {decimal(account), decimal(dial_plan), decimal(call), destination.serialize(), text1, text2});
}

int outbound_standin_account_has_free_line(int /*account*/, int /*mode1*/, int /*mode2*/) {
  return 1;
}

int outbound_standin_dial_plan_of_account(int account) {
  int const domain =
      call_hook(outbound_accounts_hook, &outbound_accounts_hooks::get_user_domain, account);
  if (call_hook(outbound_admin_hook, &outbound_admin_hooks::get_extension_value, account,
                "use_acd_dp") == "true") {
    int const acd = call_hook(outbound_acd_hook, &outbound_acd_hooks::find_agent_acd, account);
    if (acd != 0) return acd_dial_plan(account, acd, domain);
  }
  str const own = tables::users.get(account, "dial_plan");
  if (!own.empty()) return own.to_int();
  return tables::domains.get(domain, "default_dialplan").to_int();
}

int outbound_standin_is_emergency_number(int domain, str const& number) {
  if (number == "911") return 1;
  for (str const& word : split_list(tables::domains.get(domain, "e911"), ' ')) {
    if (call_hook(provisioning_hook, &provisioning_hooks::global_number_of_domain,
                  domain, word) == number)
      return 1;
  }
  return 0;
}

str outbound_standin_random_call_id() { return random_string(32); }

void outbound_standin_seize_co_line(int line, int leg) {
  tables::colines.set(line, "user", str());
  tables::colines.set(line, "ts", str());
  tables::colines.set(line, "leg", decimal(leg), true);
  int const account = tables::users.find2("type", "colines", "id", decimal(line));
  if (account != 0)
    call_hook(outbound_features_hook, &outbound_features_hooks::notify_account_watchers, account);
}

// ---- engine requests ----

void outbound_standin_post_start_dialog(start_dialog_values const& values) {
  outbound_standin_record.start_dialogs.push_back(values);
}

void outbound_standin_post_set_dialog_timeout(str const& dialog_id, str const& expires_ms,
                                              str const& arg1, str const& arg2) {
  outbound_standin_record.dialog_timeouts.push_back({dialog_id, expires_ms, arg1, arg2});
}

// ---- phone features ----

void outbound_standin_notify_account_watchers(int account) {
  outbound_standin_record.watcher_notices.push_back(account);
}

// ---- transport ----

str outbound_standin_get_hostport_host(str const& text) { return host_of_hostport(text); }
str outbound_standin_get_hostport_port(str const& text) { return port_of_hostport(text); }

}  // namespace vantrel
