#include "web/forms/button_profile_forms.h"

#include <set>

#include "apps/features/button_profiles.h"
#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/hooks.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"
#include "server/hooks.h"
#include "sip/registrar/control/accounts.h"
#include "sip/registrar/control/neighbours.h"
#include "sip/registrar/control/registration_store.h"
#include "web/forms/internal/account_rows.h"
#include "web/forms/internal/form_scope.h"
#include "web/server/text_helpers.h"

namespace vantrel {

using forms_rows::decimal;

namespace {

// Key numbers a phone has: 1 to 138, and the do-not-disturb key.
bool valid_key(str const& key) {
  if (key == "dnd") return true;
  std::string_view const v = key.view();
  if (v.empty() || v.size() > 3) return false;
  for (char c : v) {
    if (c < '0' || c > '9') return false;
  }
  int const n = key.to_int();
  return n >= 1 && n <= 138;
}

// Row ids and profile ids of the forms: plain digits only.
int row_id(str const& text) {
  std::string_view const v = text.view();
  if (v.empty()) return 0;
  for (char c : v) {
    if (c < '0' || c > '9') return -1;
  }
  int n = 0;
  return forms_rows::whole_number(text, n) ? n : -1;
}

str account_named(int domain, str const& name) {
  if (name.empty()) return str("0");
  return decimal(call_hook(accounts_hook, &accounts_hooks::find_account, domain, name));
}

int session_account(form_call const& call) {
  int account = 0;
  return forms_rows::whole_number(call.account, account) && account > 0 ? account : 0;
}

bool of_page_domain(form_call const& call, int profile) {
  return profile > 0 && tables::button_lists.has_row(profile) &&
         tables::button_lists.get(profile, "domain") == call.domain;
}

struct key_row {
  str number, type, parameter, label, user;
};

// The key's columns into the row, written once.
void write_key(int row, key_row const& key) {
  tables::buttons.set(row, "number", key.number);
  tables::buttons.set(row, "type", key.type);
  tables::buttons.set(row, "parameter", key.parameter);
  tables::buttons.set(row, "label", key.label);
  tables::buttons.set(row, "line", key.parameter);
  tables::buttons.set(row, "user", key.user);
  tables::buttons.write_row(row, false);
}

// A new `buttons` row of the profile.
void create_key(int profile, key_row const& key) {
  int const row = tables::buttons.create_row(false);
  if (row == 0) return;
  tables::buttons.set(row, "profile", decimal(profile));
  write_key(row, key);
}

void save_csv_keys(int profile, int domain, str text) {
  tables::buttons.delete_rows("profile", decimal(profile));
  while (!text.empty()) {
    str line = csv_next_line(text);
    key_row key;
    key.number = csv_next_field(line, ';');
    key.type = csv_next_field(line, ';');
    key.parameter = csv_next_field(line, ';');
    key.label = csv_next_field(line, ';');
    if (!valid_key(key.number) || key.type.empty()) continue;
    key.user = account_named(domain, key.parameter);
    create_key(profile, key);
  }
}

void save_row_keys(form_call const& call, int profile, int domain, bool user_mode) {
  str const profile_text = decimal(profile);
  str const owner = tables::button_lists.get(profile, "user");
  for (auto const& [name, value] : call.request.parameters) {
    if (name.length() < 2 || name[0] != 'a') continue;
    str const suffix(name.view().substr(1));
    int const n = row_id(suffix);
    if (n < 0 || suffix.empty()) continue;
    key_row key;
    key.number = value;
    key.type = parameter_value(call.request.parameters, str("b") + suffix);
    key.parameter = parameter_value(call.request.parameters, str("c") + suffix);
    key.label = parameter_value(call.request.parameters, str("l") + suffix);
    key.user = key.type == "login" ? owner : account_named(domain, key.parameter);
    bool const own_row = n != 0 && tables::buttons.has_row(n) &&
                         tables::buttons.get(n, "profile") == profile_text;
    if (n != 0 && (own_row || !user_mode)) {
      if (!own_row) {
        log_line_domain(log_webserver, 5, domain, str("Invalid button reference"));
        continue;
      }
      if (key.number.empty()) {
        tables::buttons.delete_row(n);
        continue;
      }
      write_key(n, key);
      continue;
    }
    // A new key; in user mode also a row of a shared profile, which is
    // copied into the personal one and stays as it was.
    if (!key.number.empty()) create_key(profile, key);
  }
}

// The personal profile of the account, made when it has none; the account
// and its registrations use it from now on.
int personal_profile(int account, int domain) {
  int profile = tables::button_lists.find("user", decimal(account));
  if (profile == 0) {
    profile = tables::button_lists.create_row(false);
    if (profile == 0) return 0;
    tables::button_lists.set(profile, "domain", decimal(domain));
    tables::button_lists.set(profile, "user", decimal(account));
    tables::button_lists.write_row(profile, false);
  }
  call_hook(accounts_hook, &accounts_hooks::set_account_setting, account, str("profile"),
            decimal(profile));
  set_registration_buttons(account, profile);
  return profile;
}

// Every extension that uses the profile.
void resync_profile_users(int profile) {
  for (int ext : tables::extensions.search("profile", decimal(profile), table_max_row_id, 0,
                                           false)) {
    for (int account : tables::users.search("id", decimal(ext), table_max_row_id, 0, false)) {
      if (tables::users.get(account, "type") == "extensions") resync_button_phones(account);
    }
  }
}

}  // namespace

void resync_button_phones(int account) {
  if (account <= 0) return;
  for (int registration : get_user_registrations(account, str())) {
    send_button_states(registration);
    call_hook(registrar_voicemail_hook, &registrar_voicemail_hooks::send_account_notify, account,
              registration, str("check-sync;reboot=false"), str(), str());
  }
}

void relink_domain_buttons(int domain) {
  for (int profile : tables::button_lists.search("domain", decimal(domain), table_max_row_id, 0,
                                                 false)) {
    for (int key : tables::buttons.search("profile", decimal(profile), table_max_row_id, 0,
                                          false)) {
      str const parameter = tables::buttons.get(key, "parameter");
      if (parameter.empty()) continue;
      tables::buttons.set(key, "user", account_named(domain, parameter), true);
    }
  }
}

void save_button_profile_form(form_call& call) {
  int const domain = forms_rows::page_domain(call);
  bool const user_mode =
      call.s.type == session::user || forms_rows::form_field(call, "mode") == "user";
  int profile = 0;
  if (user_mode) {
    int const account = session_account(call);
    if (account == 0) return;
    profile = personal_profile(account, domain);
  } else if (forms_rows::administers_page_domain(call)) {
    profile = row_id(forms_rows::form_field(call, "button"));
  }
  if (!of_page_domain(call, profile)) {
    log_line_domain(log_webserver, 2, domain,
                    str_format("Could not save buttons because it affects another domain. "
                               "Button domain %s, logged in domain %s",
                               str::arg_str(profile > 0 ? tables::button_lists.get(profile, "domain")
                                                        : str()),
                               str::arg_str(call.domain)));
    return;
  }
  if (str const name = forms_rows::form_field(call, "name"); !name.empty()) {
    tables::button_lists.set(profile, "name", name, true);
  }
  if (str const csv = forms_rows::form_field(call, "csv"); !csv.empty()) {
    save_csv_keys(profile, domain, csv);
  } else {
    save_row_keys(call, profile, domain, user_mode);
  }
  if (user_mode) {
    resync_button_phones(session_account(call));
  } else {
    resync_profile_users(profile);
  }
  admin_action_done();
}

void select_button_profile(form_call& call) {
  int const domain = forms_rows::page_domain(call);
  int const account = session_account(call);
  if (account == 0 || domain == 0 || get_user_domain(account) != domain) return;
  int const own = tables::button_lists.find("user", decimal(account));
  str const chosen = forms_rows::form_field(call, "profile");
  int const chosen_id = row_id(chosen);
  if (chosen_id > 0 && chosen_id == own) return;
  // The phones show the keys of the chosen profile, with the states of the
  // accounts they name: only a profile of the account's own domain.
  if (chosen_id < 0 || (chosen_id > 0 && !of_page_domain(call, chosen_id))) {
    log_line_domain(log_webserver, 3, domain,
                    str_format("Button profile %s is not a profile of domain %d",
                               str::arg_str(chosen), str::arg_int(domain)));
    return;
  }
  if (own != 0) delete_button_profile(own);
  call_hook(accounts_hook, &accounts_hooks::set_account_setting, account, str("profile"), chosen);
  set_registration_buttons(account, chosen_id);
  resync_button_phones(account);
  admin_action_done();
}

void delete_button_profile_command(form_call& call) {
  int const profile = row_id(forms_rows::form_field(call, "bd"));
  if (!forms_rows::administers_page_domain(call) || !of_page_domain(call, profile)) return;
  delete_button_profile(profile);
  admin_action_done();
}

void copy_button_profile_command(form_call& call) {
  int const source = row_id(forms_rows::form_field(call, "bc"));
  if (!forms_rows::administers_page_domain(call) || !of_page_domain(call, source)) return;
  str const base = tables::button_lists.get(source, "name");
  str name = str_format("%s (%s)", str::arg_str(base), str::arg_str(str("Copy")));
  for (int n = 2; tables::button_lists.find("name", name) != 0; n++) {
    name = str_format("%s (%s %d)", str::arg_str(base), str::arg_str(str("Copy")), str::arg_int(n));
  }
  copy_button_profile(source, name);
  admin_action_done();
}

}  // namespace vantrel
