// The services in use and their installation; the stand-ins are the
// defaults of every entry.
#include "routing/outbound/neighbours.h"

#include "foundation/format.h"
#include "foundation/log.h"
#include "routing/outbound/internal/standins.h"
#include "server/hooks.h"

namespace vantrel {

namespace {

outbound_neighbours standin_neighbours() {
  outbound_neighbours n;
  n.accounts.get_user_name = outbound_standin_get_user_name;
  n.accounts.get_domain_name = outbound_standin_get_domain_name;
  n.accounts.get_user_domain = outbound_standin_get_user_domain;
  n.accounts.get_user_address = outbound_standin_get_user_address;
  n.accounts.get_user_uri = outbound_standin_get_user_uri;
  n.accounts.get_display_name = outbound_standin_get_display_name;
  n.accounts.get_user_from_header = outbound_standin_get_user_from_header;
  n.accounts.get_user_ani = outbound_standin_get_user_ani;
  n.accounts.get_trunk_ani = outbound_standin_get_trunk_ani;
  n.accounts.get_cfr_account = outbound_standin_get_cfr_account;
  n.accounts.get_user_registrations = outbound_standin_get_user_registrations;

  n.admin.find_account = outbound_standin_find_account;
  n.admin.find_account_in_domain = outbound_standin_find_account_in_domain;
  n.admin.find_account_by_address = outbound_standin_find_account_by_address;
  n.admin.find_account_by_uri = outbound_standin_find_account_by_uri;
  n.admin.get_extension_value = outbound_standin_get_extension_value;
  n.admin.is_extension = outbound_standin_is_extension;
  n.admin.create_account = outbound_standin_create_account;
  n.admin.delete_account = outbound_standin_delete_account;

  n.provisioning.global_number_of_domain = outbound_standin_global_number_of_domain;
  n.provisioning.global_to_dialable = outbound_standin_global_to_dialable;
  n.provisioning.domain_web_language = outbound_standin_domain_web_language;

  n.acd.find_agent_acd = outbound_standin_find_agent_acd;

  n.features.srvflag_state = outbound_standin_srvflag_state;
  n.features.release_coline = outbound_standin_release_coline;
  n.features.notify_account_watchers = outbound_standin_notify_account_watchers;

  n.web.translate = outbound_standin_translate;
  n.web.csv_next_field = outbound_standin_csv_next_field;
  n.web.csv_next_line = outbound_standin_csv_next_line;
  n.web.csv_quote = outbound_standin_csv_quote;

  n.calls.create_leg = outbound_standin_create_leg;
  n.calls.call_registrations = outbound_standin_call_registrations;
  n.calls.route_call_to_account = outbound_standin_route_call_to_account;
  n.calls.account_has_free_line = outbound_standin_account_has_free_line;
  n.calls.dial_plan_of_account = outbound_standin_dial_plan_of_account;
  n.calls.is_emergency_number = outbound_standin_is_emergency_number;
  n.calls.random_call_id = outbound_standin_random_call_id;
  n.calls.seize_co_line = outbound_standin_seize_co_line;

  n.engine.post_start_dialog = outbound_standin_post_start_dialog;
  n.engine.post_set_dialog_timeout = outbound_standin_post_set_dialog_timeout;

  n.transport.get_hostport_host = outbound_standin_get_hostport_host;
  n.transport.get_hostport_port = outbound_standin_get_hostport_port;
  return n;
}

// Copies every entry that is set; a null entry keeps the stand-in.
template <class Group, class Fn>
void take(Group& into, Group const& standin, Fn Group::*entry, Group const& given) {
  into.*entry = given.*entry ? given.*entry : standin.*entry;
}

outbound_neighbours const standins = standin_neighbours();

}  // namespace

outbound_neighbours outbound_hook = standin_neighbours();

void install_outbound_accounts_hooks(outbound_accounts_hooks const& h) {
  auto& g = outbound_hook.accounts;
  auto const& s = standins.accounts;
  using G = outbound_accounts_hooks;
  take(g, s, &G::get_user_name, h);
  take(g, s, &G::get_domain_name, h);
  take(g, s, &G::get_user_domain, h);
  take(g, s, &G::get_user_address, h);
  take(g, s, &G::get_user_uri, h);
  take(g, s, &G::get_display_name, h);
  take(g, s, &G::get_user_from_header, h);
  take(g, s, &G::get_user_ani, h);
  take(g, s, &G::get_trunk_ani, h);
  take(g, s, &G::get_cfr_account, h);
  take(g, s, &G::get_user_registrations, h);
}

void install_outbound_admin_hooks(outbound_admin_hooks const& h) {
  auto& g = outbound_hook.admin;
  auto const& s = standins.admin;
  using G = outbound_admin_hooks;
  take(g, s, &G::find_account, h);
  take(g, s, &G::find_account_in_domain, h);
  take(g, s, &G::find_account_by_address, h);
  take(g, s, &G::find_account_by_uri, h);
  take(g, s, &G::get_extension_value, h);
  take(g, s, &G::is_extension, h);
  take(g, s, &G::create_account, h);
  take(g, s, &G::delete_account, h);
}

void install_outbound_provisioning_hooks(outbound_provisioning_hooks const& h) {
  auto& g = outbound_hook.provisioning;
  auto const& s = standins.provisioning;
  using G = outbound_provisioning_hooks;
  take(g, s, &G::global_number_of_domain, h);
  take(g, s, &G::global_to_dialable, h);
  take(g, s, &G::domain_web_language, h);
}

void install_outbound_acd_hooks(outbound_acd_hooks const& h) {
  take(outbound_hook.acd, standins.acd, &outbound_acd_hooks::find_agent_acd, h);
}

void install_outbound_features_hooks(outbound_features_hooks const& h) {
  auto& g = outbound_hook.features;
  auto const& s = standins.features;
  using G = outbound_features_hooks;
  take(g, s, &G::srvflag_state, h);
  take(g, s, &G::release_coline, h);
  take(g, s, &G::notify_account_watchers, h);
}

void install_outbound_web_hooks(outbound_web_hooks const& h) {
  auto& g = outbound_hook.web;
  auto const& s = standins.web;
  using G = outbound_web_hooks;
  take(g, s, &G::translate, h);
  take(g, s, &G::csv_next_field, h);
  take(g, s, &G::csv_next_line, h);
  take(g, s, &G::csv_quote, h);
}

void install_outbound_calls_hooks(outbound_calls_hooks const& h) {
  auto& g = outbound_hook.calls;
  auto const& s = standins.calls;
  using G = outbound_calls_hooks;
  take(g, s, &G::create_leg, h);
  take(g, s, &G::call_registrations, h);
  take(g, s, &G::route_call_to_account, h);
  take(g, s, &G::account_has_free_line, h);
  take(g, s, &G::dial_plan_of_account, h);
  take(g, s, &G::is_emergency_number, h);
  take(g, s, &G::random_call_id, h);
  take(g, s, &G::seize_co_line, h);
}

void install_outbound_engine_hooks(outbound_engine_hooks const& h) {
  auto& g = outbound_hook.engine;
  auto const& s = standins.engine;
  using G = outbound_engine_hooks;
  take(g, s, &G::post_start_dialog, h);
  take(g, s, &G::post_set_dialog_timeout, h);
}

void install_outbound_transport_hooks(outbound_transport_hooks const& h) {
  auto& g = outbound_hook.transport;
  auto const& s = standins.transport;
  using G = outbound_transport_hooks;
  take(g, s, &G::get_hostport_host, h);
  take(g, s, &G::get_hostport_port, h);
}

void reset_outbound_hooks() { outbound_hook = standins; }

void send_outbound_notice(int domain, int event, str const& subject, str const& body) {
  if (hook_present(voicemail_hook, &voicemail_hooks::send_event_notification)) {
    call_hook(voicemail_hook, &voicemail_hooks::send_event_notification, domain, event, subject, body, str());
    return;
  }
  log_line(log_general, 5,
           str_format("Notice for domain %d (event %d): %s", str::arg_int(domain),
                      str::arg_int(event), str::arg_str(subject)),
           body);
}

}  // namespace vantrel
