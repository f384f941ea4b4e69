#pragma once
// The services of the folders above that the forms call, one hook group
// per owner, installed by that owner before any thread starts.

#include "foundation/hooks.h"
#include <map>
#include <vector>

#include "foundation/str.h"
#include "web/server/sessions.h"

namespace vantrel {

// Owner admin.
struct forms_admin_hooks {
  // Whether a new password satisfies the setting password_policy. No
  // default: without admin every new password is refused.
  bool (*password_meets_policy)(str const& password) = nullptr;
  // Saves the domain of the session's "domain" (empty: a new one) under the
  // primary name and the blank-separated aliases; its id, or 0 when a name
  // is invalid or another domain's, with the outcome in the session's page
  // variables. No default: without admin no domain is made.
  int (*save_domain)(session& s, str const& primary, str const& aliases) = nullptr;
  // The dial plans and trunks of the session's "domain" (no defaults: without
  // admin they do nothing). A named plan (`dom_name`, `dom_exists` for a
  // refused or taken name); the trunk form (`fields["trunk"]` the trunk, empty
  // for a new one); the trunk form's page variables; an edited trunk text;
  // a trunk with its CO lines and dial-plan entries; a plan with its
  // entries; one entry.
  void (*add_dial_plan)(session& s, str const& name) = nullptr;
  void (*save_trunk_form)(session& s, std::map<str, str>& fields) = nullptr;
  void (*load_trunk_vars)(session& s, str const& id_text) = nullptr;
  void (*import_trunk_text)(int trunk, str const& text, session& s) = nullptr;
  int (*delete_trunk)(session& s, int trunk) = nullptr;
  void (*delete_dial_plan)(int plan) = nullptr;
  void (*delete_dial_plan_entry)(int entry) = nullptr;
  // A whole domain with all its data; one alias (the domain goes with its
  // last one).
  void (*delete_domain)(int domain) = nullptr;
  void (*delete_domain_alias)(int alias) = nullptr;
  // The domain log form: the fields named after the log's settings, kept
  // in the domain's `log_level` and applied to its log at once.
  void (*save_domain_log_levels)(int domain, std::map<str, str> const& fields) = nullptr;
  // The set-up wizard's creators, each in the domain of that name and with
  // administrator rights of its own: the caller's session never changes its
  // type (no defaults: without admin nothing is made). Extensions from
  // `extension` and `range` elements; one account of the type table
  // ("attendants", "hunts", "conferences") from `primary_name` and its
  // settings; a trunk from `name` and its columns (its name, empty when
  // refused); a dial plan found or made by `name` with one entry per `entry`
  // (0 when refused). Failures are logged by the creators.
  int (*create_extensions_from_xml)(session& s, str const& domain_name, str const& xml) = nullptr;
  int (*create_account_from_xml)(session& s, str const& domain_name, str const& type,
                                 str const& xml) = nullptr;
  str (*create_trunk_from_xml)(session& s, str const& domain_name, str const& xml) = nullptr;
  int (*dial_plan_from_xml)(str const& domain_name, str const& xml) = nullptr;
  // The music-on-hold form's page variables of that `mohs` row (0: a new
  // one). No default: without admin the variables stay as they are.
  void (*load_moh_vars)(session& s, int moh) = nullptr;
};
extern hook_set<forms_admin_hooks> forms_admin_hook;

// Owner admin: the account services of the account forms. No defaults:
// without admin no account is made, found by a range or acted on.
struct forms_accounts_hooks {
  // Gives `account` (0: a new account of the type) the names, the first the
  // primary one, in the session's domain and with the session's rights; the
  // `users` id, or 0 when refused (logged there, the outcome in the
  // session's page variables). Only the account passed is renamed, whatever
  // account the session's page shows. No default: without admin no account
  // is made.
  int (*create_account)(session& s, int account, std::vector<str> const& names,
                        str const& type) = nullptr;
  // The enabled accounts of the type in the domain that the first word of
  // the range text names: "*" all, "A-B" the numeric names from A to B,
  // else the one name; ascending.
  std::vector<int> (*accounts_in_range)(str const& range, int domain, str const& type) = nullptr;
  // Removes every alias of the account, the account with its last one.
  void (*delete_account_aliases)(int account) = nullptr;
  // An extension's phones: check-sync with reboot, or without.
  void (*reboot_account)(int account) = nullptr;
  void (*resync_account)(int account) = nullptr;
  // The account's `disabled` switch (an extension disabled also loses its
  // registrations).
  void (*enable_account)(int account) = nullptr;
  void (*disable_account)(int account) = nullptr;
  void (*delete_account_messages)(int account) = nullptr;
  void (*secure_account_credentials)(int account) = nullptr;
  // Empties an extension for its next user; with `keep_credentials` its
  // passwords, PIN and MAC addresses stay.
  void (*cleanup_extension)(int account, bool keep_credentials) = nullptr;
};
extern hook_set<forms_accounts_hooks> forms_accounts_hook;

// Owner provisioning: a MAC list of an account gone (added 0) or new
// (added 1) for the redirect service. Default: nothing.
struct forms_provisioning_hooks {
  void (*redirect_mac_update)(int account, str const& mac, int added) = nullptr;
  // "syncmacs": every known MAC to the redirect service. Default: nothing.
  void (*prov_redirect_sync_all)() = nullptr;
};
extern hook_set<forms_provisioning_hooks> forms_provisioning_hook;

// What the activesync form passes to the Exchange client of one account.
struct exchange_sync_start {
  str key;  // "<domain>:<account>": the client's key
  str domain;
  str account;
  str username;
  str password;
  str address;
  int calendar = 0;
  str room;
  str timer;  // minutes between runs, decimal
};

// Owner clients: the Exchange synchronisation. Default:
// exchange_sync_unavailable.
struct forms_clients_hooks {
  // Restarts the client of the key with the values, or starts a new one.
  void (*activesync_start)(exchange_sync_start const& start) = nullptr;
};
extern hook_set<forms_clients_hooks> forms_clients_hook;
// Logs that no Exchange client is present.
void exchange_sync_unavailable(exchange_sync_start const& start);

}  // namespace vantrel
