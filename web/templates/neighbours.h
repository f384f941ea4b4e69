#pragma once
// The services of the layers above the templates that page commands show,
// one hook group per owner folder (foundation/hooks.h). No entry has a
// default: a command whose producer is not installed shows an empty value. The owners install their groups in their install functions,
// before the worker threads start; the entries are called through call_hook
// on the main thread with ctrl_run_mutex held. Each producer returns finished
// page text, every stored value already escaped for its place.

#include <map>
#include <set>
#include <vector>

#include "foundation/hooks.h"
#include "foundation/str.h"
#include "web/server/sessions.h"

namespace vantrel {

// Owner admin: the trunk, dial-plan, diagnostics and list producers
// (admin/trunks/trunk_pages.h, admin/dialplans/dial_plan_pages.h,
// admin/pages/*.h).
struct templates_admin_hooks {
  // "load_trunk": the trunk form's page variables.
  void (*load_trunk_vars)(session& s, str const& id_text) = nullptr;
  // "load_adrbook": the address-book form's page variables (only an entry
  // the session may see).
  void (*load_adrbook_vars)(session& s, str const& id_text) = nullptr;
  // The enabled accounts matching both column=value pairs of `users` (the
  // directory loop's local extensions).
  std::set<int> (*domain_accounts_of_type)(str const& column1, str const& value1,
                                           str const& column2, str const& value2) = nullptr;
  // The short time of a call list ("MM/DD hh:mm" in the zone and language).
  str (*format_list_time)(str const& stamp, str const& zone, str const& language) = nullptr;
  // "list_profiles": the select `name` of the domain's button profiles
  // (labels translated).
  str (*button_profile_options)(str const& domain, str const& selected, str const& name,
                                str const& empty_label, str const& unnamed_label) = nullptr;
  // "button_list": the rows of the domain's shared key profiles with their
  // edit, copy and delete links to the page (page variables "domain" and
  // "filename" needed).
  str (*button_profile_rows)(std::map<str, str> const& variables, str const& link_page) = nullptr;
  // "button_profile_txt": the profile's keys as text, only a profile the
  // session may see.
  str (*button_profile_text)(session const& s, str const& profile) = nullptr;
  // "button_show", "button_show2": the editing rows of the profile (only
  // one the session may see) with the key choices from the option words.
  str (*button_show_rows)(session const& s, str const& profile, str const& page,
                          std::vector<str> const& words, bool literal_labels) = nullptr;
  // "button_user", "button_user2": the same for the session's account's
  // profile.
  str (*button_user_rows)(session const& s, str const& page, std::vector<str> const& words,
                          bool literal_labels) = nullptr;
  // "trunk_list": the domain's trunks.
  str (*trunk_list_rows)(session const& s, int domain, str const& page, str const& link_page,
                         bool may_edit) = nullptr;
  // "all_trunks": every trunk of every domain.
  str (*all_trunks_rows)(session const& s) = nullptr;
  // "trunk_link_list": one row per trunk from a link template.
  str (*trunk_link_rows)(str const& domain, str const& link_template) = nullptr;
  // "list_trunks": the JSON list of the trunks a domain may use.
  void (*list_trunks_json)(int domain, std::vector<str>& out) = nullptr;
  // "trunk_txt": a trunk as text.
  str (*trunk_text)(int trunk) = nullptr;
  // "dial_plan_list", "dial_plan_link_list", "dial_plan_show", "dial_plan_txt".
  str (*dial_plan_rows)(str const& domain, str const& target_page) = nullptr;
  str (*dial_plan_link_rows)(str const& domain, str const& link_template) = nullptr;
  str (*dial_plan_editor_rows)(int domain, str const& plan, str const (&labels)[4],
                               str const& page) = nullptr;
  str (*dial_plan_text)(int domain, str const& plan) = nullptr;
  // "get_column" and "buckets".
  str (*table_column_rows)(str const& table_name, str const& column, int start,
                           int count) = nullptr;
  str (*str_bucket_rows)(int first, int last) = nullptr;
  // The domain and registration lists (admin/pages/domain_lists.h):
  // "domain_list", "domain_other_name_list", "json_domains",
  // "json_user_list", "list_registrations", "reg_list".
  str (*domain_list_rows)(str const& open_page, str const& edit_page) = nullptr;
  str (*other_domains_select)(int current, str const& open_page) = nullptr;
  str (*domains_json)() = nullptr;
  str (*account_list_json)(int domain, str const& type) = nullptr;
  void (*domain_registrations_json)(int domain, std::vector<str>& out) = nullptr;
  str (*registration_rows)() = nullptr;
  // The call lists (admin/pages/call_lists.h): "missed" and "allcalls"
  // (`missed` picks the kind), "call_history" (with the record limit of
  // `cdr_list_limit`), "call_list", "conf_status", "list_outbounds".
  str (*ext_call_log)(int account, bool missed) = nullptr;
  int (*cdr_list_limit)() = nullptr;
  str (*trunk_call_history_rows)(session const& s, bool domain_mode, int domain,
                                 int limit) = nullptr;
  str (*active_call_rows)(session const& s, bool domain_mode, str const& page,
                          int domain) = nullptr;
  str (*conference_schedule_rows)(int domain, int room) = nullptr;
  str (*outbound_list_rows)(str const& table_name, int account, int domain) = nullptr;
  // Recordings, messages, direct numbers and stored templates
  // (admin/pages/recording_lists.h): "list_recordings", "json_messages",
  // "did_list", "custom_templates_list".
  void (*recordings_json)(int account, int count, std::vector<str>& out) = nullptr;
  void (*messages_json)(int account, std::vector<str>& out) = nullptr;
  str (*did_rows)() = nullptr;
  str (*custom_template_rows)(bool domain_scope, bool account_scope, int domain, int account,
                              str const& language) = nullptr;
  // "moh_list", "audio_list" (admin/pages/audio_lists.h) and "mac_list"
  // (admin/pages/account_page_data.h).
  str (*moh_rows)(session const& s, str const& link_page) = nullptr;
  str (*audio_file_rows)(session const& s, str const& page) = nullptr;
  str (*mac_rows)(int domain) = nullptr;
  // The account directory (admin/directory/account_directory.h): the
  // enabled accounts whose `users` column holds the value, and the live
  // plain registrations of a domain's extensions.
  std::set<int> (*find_accounts)(str const& column, str const& value) = nullptr;
  int (*count_domain_registrations)(int domain) = nullptr;
  // The address books (admin/pages/address_books.h): "json_adrbook",
  // "adrbook_list", "dadrbook_list", "padrbook_list", "syncedcontacts_list".
  str (*adrbook_json)(int domain, int account, str const& filter, int limit,
                      bool domain_scope) = nullptr;
  str (*adrbook_rows)(int domain, int account, str const& filter, int limit, bool domain_scope,
                      str const& link_page) = nullptr;
  str (*synced_contact_rows)(int domain, int account, str const& filter, int limit,
                             bool domain_scope, str const& link_page) = nullptr;
  // The mailbox pages (admin/pages/mailbox_pages.h): "mailbox",
  // "pac_mailbox", "mailbox_legend", "recorded_hoots".
  str (*mailbox_rows)(int account, str const& link_page) = nullptr;
  str (*portal_mailbox_rows)(int account, str const& link_page) = nullptr;
  str (*mailbox_legend)(int account) = nullptr;
  str (*hoot_recording_rows)(int account, str const& link_page) = nullptr;
};
extern hook_set<templates_admin_hooks> templates_admin_hook;

// Owner cti.
struct templates_cti_hooks {
  // "csta_session_list": one "<td>..</td><td>..</td><td>..</td>" row per
  // CSTA session.
  str (*csta_session_rows)() = nullptr;
};
extern hook_set<templates_cti_hooks> templates_cti_hook;

// Owner provisioning.
struct templates_provisioning_hooks {
  // "list_dialplans": the select of the built-in dial plans for a
  // table-and-column reference (named by its column), with an empty
  // option labelled `empty_label` when that is not empty.
  str (*dialplan_select)(session const& s, str const& reference, str const& empty_label,
                         str const& language) = nullptr;
  // "list_melodies": the select of the built-in ring melodies, named by
  // the setting.
  str (*melody_select)(session const& s, str const& setting, str const& empty_label,
                       str const& language) = nullptr;
  // "pbx_addr": the address phones of the domain reach the exchange at,
  // as told to a phone at the reference address (4 or 16 raw bytes).
  // Without the owner: nothing.
  str (*pbx_address)(int domain, str const& reference_address) = nullptr;
  // The web language of an account.
  str (*account_web_language)(int account) = nullptr;
};
extern hook_set<templates_provisioning_hooks> templates_provisioning_hook;

}  // namespace vantrel
