// The entries administration fills in the groups of the layers below. The
// groups are shared with other owners, so each is read, changed entry by
// entry and installed back.
#include "admin/install.h"

#include <set>
#include <vector>

#include "admin/accounts/account_creation.h"
#include "admin/accounts/account_removal.h"
#include "admin/accounts/account_settings.h"
#include "admin/accounts/domain_lifecycle.h"
#include "admin/accounts/log_levels.h"
#include "admin/accounts/password_rules.h"
#include "admin/directory/account_directory.h"
#include "admin/directory/account_records.h"
#include "admin/pages/address_books.h"
#include "admin/pages/page_format.h"
#include "admin/directory/account_texts.h"
#include "admin/directory/account_types.h"
#include "admin/dialplans/dial_plan_pages.h"
#include "admin/directory/temporary_files.h"
#include "admin/pages/account_page_data.h"
#include "admin/pages/audio_lists.h"
#include "admin/pages/key_profiles.h"
#include "admin/pages/call_lists.h"
#include "admin/pages/diagnostic_rows.h"
#include "admin/pages/mailbox_pages.h"
#include "admin/pages/domain_lists.h"
#include "admin/pages/recording_lists.h"
#include "admin/rest/rest_interface.h"
#include "admin/trunks/trunk_engine.h"
#include "admin/trunks/trunk_pages.h"
#include "admin/internal/rows.h"
#include "admin/neighbours.h"
#include "admin/trunks/trunk_text.h"
#include "admin/trunks/trunk_writers.h"
#include "admin/dialplans/dial_plans.h"
#include "apps/acd/agent_login.h"
#include "apps/attendant/call_settings.h"
#include "apps/attendant/neighbours.h"
#include "apps/acd/neighbours.h"
#include "apps/features/button_profiles.h"
#include "apps/features/neighbours.h"
#include "apps/features/permissions.h"
#include "apps/features/presence_watchers.h"
#include "apps/features/scheduled_calls.h"
#include "apps/group/click_to_dial.h"
#include "apps/group/neighbours.h"
#include "apps/group/paging.h"
#include "apps/voicemail/mailbox_recording.h"
#include "apps/voicemail/messages.h"
#include "apps/voicemail/mwi.h"
#include "call_control/neighbours.h"
#include "routing/records/neighbours.h"
#include "sip/message/from_to_spec.h"
#include "config/hooks.h"
#include "engine_control/instant_messages.h"
#include "foundation/wildcard.h"
#include "routing/outbound/neighbours.h"
#include "server/hooks.h"
#include "sip/registrar/control/accounts.h"
#include "web/forms/button_profile_forms.h"
#include "web/forms/neighbours.h"
#include "web/server/downloads.h"
#include "web/server/hooks.h"
#include "web/server/neighbours.h"
#include "web/templates/neighbours.h"

namespace vantrel {

namespace {

std::set<int> queue_accounts_of_type(int domain, str const& type) {
  return domain_accounts_of_type("domain", admin_internal::decimal(domain), "type", type);
}

void reset_extension_entry(int account, int keep) { reset_extension(account, keep != 0); }

int non_numeric_caller_text(str const& from) {
  return is_non_numeric_caller(from_to_spec(from)) ? 1 : 0;
}

// The enabled account of that name in the domain.
int account_in_domain(int domain, str const& name) { return find_account(domain, name, false, false); }

// The account list's bulk update: the accounts its range names, ascending.
std::vector<int> accounts_in_range(str const& range, int domain, str const& type) {
  std::set<int> accounts;
  select_accounts(accounts, range, domain, type);
  return std::vector<int>(accounts.begin(), accounts.end());
}

int account_by_header(str const& text, int& account, int& domain) {
  return find_account_by_header(text, account, domain) ? 1 : 0;
}

int account_of_header(str const& text) {
  int account = 0;
  int domain = 0;
  find_account_by_header(text, account, domain);
  return account;
}

void account_by_uri(sip_uri const& uri, int& account, int& domain) {
  find_account_by_uri(uri, account, domain);
}

int account_by_address(str const& address) { return find_account_by_address(address, false); }

int account_any_domain(str const& name) { return find_account_any_domain(name, false); }

int enabled_account(int domain, str const& name, int fallback) {
  return find_enabled_account(domain, name, fallback != 0);
}

int disabled(int account) { return account_disabled(account) ? 1 : 0; }
int extension(int account) { return is_extension(account) ? 1 : 0; }
int hoot_account(int account) { return is_hoot(account) ? 1 : 0; }
int attendant_account(int account) { return is_attendant(account) ? 1 : 0; }
int orbit(int account) { return is_orbit(account) ? 1 : 0; }
int non_numeric_from(str const& from) { return is_non_numeric_caller(from_to_spec(from)) ? 1 : 0; }
int ivrnode(int account) { return is_ivrnode(account) ? 1 : 0; }

// The entries below carry no session: each works as the system's
// administrator in the domain concerned (a new domain for save_domain).
int save_new_domain(str const& primary, str const& aliases) {
  session s = administrator_session(0, str());
  return save_domain(s, primary, aliases);
}

void reformat_numbers(int domain, int with_trunks) {
  reformat_domain_numbers(domain, with_trunks != 0);
}

int create_account_in(int domain, std::vector<str> const& names, str const& type) {
  session s = administrator_session(domain, str());
  return create_account(s, names, type);
}

// The account forms name the account whose names they replace (0: a new
// one). The session's page variable "id" stays the account its page shows
// while the same session adds other accounts, so it is set for the call
// only and put back afterwards.
int form_create_account(session& s, int account, std::vector<str> const& names, str const& type) {
  auto const shown = s.variables.find(str("id"));
  bool const had = shown != s.variables.end();
  str const saved = had ? shown->second : str();
  s.variables["id"] = account > 0 ? admin_internal::decimal(account) : str();
  int const made = create_account(s, names, type);
  if (had) {
    s.variables["id"] = saved;
  } else {
    s.variables.erase(str("id"));
  }
  return made;
}

// CO-line accounts of a trunk: always new accounts, so the web session the
// trunk form hands over adds nothing the administrator session lacks.
int create_trunk_account(void* /*web_session*/, int domain, std::vector<str> const& names,
                         str const& type) {
  return create_account_in(domain, names, type);
}

str call_log(int account, bool missed) {
  return ext_call_log(account, missed ? call_log_kind::missed : call_log_kind::others);
}

// The call lists' short time: month, day, hours and minutes.
str list_time(str const& stamp, str const& zone, str const& language) {
  return format_page_time(stamp, zone, language, false, false);
}

// The producers of the list pages, for the template commands.
void install_list_producers() {
  templates_admin_hooks pages = templates_admin_hook.installed();
  pages.domain_list_rows = domain_list_rows;
  pages.other_domains_select = other_domains_select;
  pages.domains_json = domains_json;
  pages.account_list_json = account_list_json;
  pages.domain_registrations_json = domain_registrations_json;
  pages.registration_rows = registration_rows;
  pages.ext_call_log = call_log;
  pages.cdr_list_limit = cdr_list_limit;
  pages.trunk_call_history_rows = trunk_call_history_rows;
  pages.active_call_rows = active_call_rows;
  pages.conference_schedule_rows = conference_schedule_rows;
  pages.outbound_list_rows = outbound_list_rows;
  pages.recordings_json = recordings_json;
  pages.messages_json = messages_json;
  pages.did_rows = did_rows;
  pages.custom_template_rows = custom_template_rows;
  pages.moh_rows = moh_rows;
  pages.audio_file_rows = audio_file_rows;
  pages.mac_rows = mac_rows;
  pages.load_trunk_vars = load_trunk_vars;
  pages.load_adrbook_vars = load_adrbook_vars;
  pages.domain_accounts_of_type = domain_accounts_of_type;
  pages.format_list_time = list_time;
  pages.trunk_list_rows = trunk_list_rows;
  pages.all_trunks_rows = all_trunks_rows;
  pages.trunk_link_rows = trunk_link_rows;
  pages.list_trunks_json = list_trunks_json;
  pages.trunk_text = trunk_text;
  pages.dial_plan_rows = dial_plan_rows;
  pages.dial_plan_link_rows = dial_plan_link_rows;
  pages.dial_plan_editor_rows = dial_plan_editor_rows;
  pages.dial_plan_text = dial_plan_text;
  pages.table_column_rows = table_column_rows;
  pages.str_bucket_rows = str_bucket_rows;
  pages.find_accounts = find_accounts;
  pages.count_domain_registrations = count_domain_registrations;
  pages.adrbook_json = adrbook_json;
  pages.adrbook_rows = adrbook_rows;
  pages.synced_contact_rows = synced_contact_rows;
  pages.mailbox_rows = mailbox_rows;
  pages.portal_mailbox_rows = compact_mailbox_rows;
  pages.mailbox_legend = mailbox_legend_text;
  pages.hoot_recording_rows = recorded_hoot_rows;
  pages.button_profile_options = button_profile_options;
  pages.button_profile_rows = button_profile_rows;
  pages.button_profile_text = button_profile_text;
  pages.button_show_rows = button_show_rows;
  pages.button_user_rows = button_user_rows;
  templates_admin_hook.install(pages);
}

}  // namespace

void install_admin_hooks() {
  // The watcher hub of the phone features: lamps, presence and browser
  // views learn of changes made on the web and in the account settings.
  install_entry(web_features_hook, &web_features_hooks::notify_account_watchers,
                &notify_account_watchers);
  install_entry(admin_features_hook, &admin_features_hooks::notify_account_state,
                &notify_account_state);
  // The scheduler of calls the system places itself (wake-up settings) and
  // the click-to-dial calls and links of the group features.
  install_entry(admin_features_hook, &admin_features_hooks::add_wakeup_element,
                &add_wakeup_second);
  install_entry(admin_features_hook, &admin_features_hooks::remove_wakeup_elements,
                &remove_first_wakeup);
  install_entry(admin_features_hook, &admin_features_hooks::next_time_of_day,
                &next_wakeup_second);
  install_entry(admin_group_hook, &admin_group_hooks::click_to_dial_link, &click_to_dial_link);
  // Messages, button profiles, permission lists and do-not-disturb follow
  // the rules of their owners: removing an account or a domain goes through
  // the voice mail's and the phone features' own removals, and the pages
  // read permissions and DND as calls do.
  install_entry(admin_voicemail_hook, &admin_voicemail_hooks::remove_message, &remove_message);
  install_entry(admin_voicemail_hook, &admin_voicemail_hooks::update_mwi_state, &update_mwi_state);
  install_entry(admin_features_hook, &admin_features_hooks::delete_button_profile,
                &delete_button_profile);
  install_entry(admin_features_hook, &admin_features_hooks::has_permission, &has_permission);
  // The web server's downloads read the same lists ("playrec" for another
  // account's recordings).
  install_entry(download_apps_hook, &download_apps_hooks::has_permission,
                +[](int account, int target, str const& name, int fallback) {
                  return has_permission(account, target, name, fallback != 0) ? 1 : 0;
                });
  install_entry(admin_attendant_hook, &admin_attendant_hooks::extension_in_dnd,
                +[](int extension, int caller) { return extension_in_dnd(extension, caller) != 0; });
  install_entry(admin_forms_hook, &admin_forms_hooks::relink_domain_buttons,
                &relink_domain_buttons);
  install_entry(web_group_hook, &web_group_hooks::start_c2d_call, &start_c2d_call);
  install_entry(web_group_hook, &web_group_hooks::start_c2d2_call, &start_c2d2_call);
  // Playing a file to a paging group from the web: the paging queue's
  // request (it refuses other destinations and files outside the folder).
  install_entry(web_group_hook, &web_group_hooks::page_audio_file,
                +[](int account, int domain, str const& destination, str const& file) {
                  hoot_play_request(account, domain, destination, file);
                });
  records_admin_hook.install({.caller_display_text = caller_display_text,
                              .append_cdr_line = append_cdr_to_file,
                              .anonymous_text = anonymous_party_text});
  install_entry(mailbox_neighbour_hook, &mailbox_neighbour_hooks::caller_display_text,
                &caller_display_text);
  accounts_hooks server = accounts_hook.installed();
  server.init_trunks = init_trunks;
  server.delete_registration = delete_registration;
  server.set_account_setting = set_account_setting;
  server.delete_account = delete_account;
  server.remove_account_alias = remove_account_alias;
  server.delete_registrations_where = delete_registrations_where;
  server.save_domain = save_new_domain;
  server.reformat_domain_numbers = reformat_numbers;
  server.parse_log_levels = parse_log_levels;
  server.remove_temporary_files = wipe_all_temporary_files;
  server.add_wiper = register_temporary_file;
  server.wipe_context_files = wipe_temporary_files;
  server.find_domain = find_domain;
  server.find_account = account_in_domain;
  server.find_account_by_header = account_by_header;
  server.get_extension_value = get_extension_value;
  server.is_account_disabled = disabled;
  server.is_extension = extension;
  accounts_hook.install(server);
  features_admin_hook.install({.get_extension_value = get_extension_value,
                               .is_non_numeric_caller = non_numeric_caller_text,
                               .domain_accounts_of_type = queue_accounts_of_type,
                               .count_extension_legs = count_extension_legs,
                               .reset_extension = reset_extension_entry});

  call_admin_hooks calls = call_admin_hook.installed();
  calls.find_account_by_address = account_by_address;
  calls.get_user_name = get_user_name;
  calls.is_extension = extension;
  calls.is_hoot = hoot_account;
  calls.get_extension_value = get_extension_value;
  calls.find_global_alias_account = account_any_domain;
  calls.is_attendant = attendant_account;
  calls.account_audio_language = account_audio_language;
  calls.is_orbit = orbit;
  calls.uri_address_in_domain = uri_address_in_domain;
  call_admin_hook.install(calls);
  group_admin_hook.install({.is_ivrnode = ivrnode});

  outbound_admin_hooks outbound = outbound_admin_hook.installed();
  outbound.find_account = account_in_domain;
  outbound.find_account_in_domain = enabled_account;
  outbound.find_account_by_address = account_by_address;
  outbound.find_account_by_uri = account_by_uri;
  outbound.get_extension_value = get_extension_value;
  outbound.is_extension = extension;
  outbound.create_account = create_trunk_account;
  outbound.delete_account = delete_account;
  outbound_admin_hook.install(outbound);

  message_control_hooks messages = message_control_hook.installed();
  messages.find_account_by_header = account_of_header;
  messages.find_account = account_in_domain;
  messages.is_extension = extension;
  messages.set_account_setting = set_account_setting;
  messages.get_user_name = get_user_name;
  messages.get_display_name = get_display_name;
  messages.get_user_domain = get_user_domain;
  message_control_hook.install(messages);

  account_creation_hook.install({.create_account = create_account_in});

  wildcard_hooks wildcard = wildcard_hook.installed();
  wildcard.domain_of_host = find_domain;
  wildcard_hook.install(wildcard);

  install_list_producers();
  web_admin_hook.install({.handle_rest_request = handle_rest_request});
  install_entry(forms_accounts_hook, &forms_accounts_hooks::create_account, &form_create_account);
  forms_admin_hook.install({.password_meets_policy = is_secure_password,
                            .save_domain = save_domain,
                            .add_dial_plan = add_dial_plan_by_name,
                            .save_trunk_form = save_trunk_form,
                            .load_trunk_vars = load_trunk_vars,
                            .import_trunk_text = import_trunk_text,
                            .delete_trunk = delete_trunk,
                            .delete_dial_plan = delete_dial_plan,
                            .delete_dial_plan_entry = delete_dial_plan_entry,
                            .delete_domain = delete_domain,
                            .delete_domain_alias = delete_domain_alias,
                            .save_domain_log_levels = save_domain_log_levels,
                            .create_extensions_from_xml = wizard_create_extensions_from_xml,
                            .create_account_from_xml = wizard_create_account_from_xml,
                            .create_trunk_from_xml = create_trunk_from_xml,
                            .dial_plan_from_xml = dial_plan_from_xml,
                            .load_moh_vars = load_moh_vars});
  // The account list's actions and its bulk update.
  forms_accounts_hooks account_actions = forms_accounts_hook.installed();
  account_actions.accounts_in_range = accounts_in_range;
  account_actions.delete_account_aliases = delete_account_aliases;
  account_actions.reboot_account = reboot_account_phones;
  account_actions.resync_account = resync_account_phones;
  account_actions.enable_account = enable_account;
  account_actions.disable_account = disable_account;
  account_actions.delete_account_messages = delete_account_messages;
  account_actions.secure_account_credentials = secure_account_credentials;
  account_actions.cleanup_extension = clear_extension_data;
  forms_accounts_hook.install(account_actions);

  // The agent queues: the queues of a domain, and the availability records
  // of a do-not-disturb change.
  acd_admin_hook.install({.domain_accounts_of_type = queue_accounts_of_type,
                          .caller_display_text = caller_display_text,
                          .map_to_html_rows = map_to_html_rows});
  admin_acd_hook.install({.track_availability_all = track_availability_all});

  // The attendant: which callers count as anonymous, picture addresses, and
  // the extensions the name search reads.
  attendant_neighbour_hooks attendant_entries = attendant_neighbour_hook.installed();
  attendant_entries.is_non_numeric_caller = non_numeric_from;
  attendant_entries.expand_picture_tokens = expand_x_pre_tokens;
  attendant_entries.domain_accounts_of_type = domain_accounts_of_type;
  attendant_neighbour_hook.install(attendant_entries);
}

}  // namespace vantrel
