#include "apps/voicemail/notices.h"
#include "config/schema.h"
#include "config/settings.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"
#include "server/hooks.h"
#include "sip/registrar/control/registration_store.h"
#include "web/forms/accounts.h"
#include "web/forms/internal/account_rows.h"
#include "web/forms/neighbours.h"
#include "web/server/text_helpers.h"

namespace vantrel {

namespace {

// The account of a name in the domain; with `disabled` also a disabled
// one. 0 when none.
int selected_account(int domain, str const& name, bool disabled) {
  if (domain < 1) return 0;
  if (!disabled) return call_hook(accounts_hook, &accounts_hooks::find_account, domain, name);
  str const d = forms_rows::decimal(domain);
  for (int a = tables::user_alias.find("name", name); a != 0;
       a = tables::user_alias.next_same(a, "name")) {
    if (tables::user_alias.get(a, "domain") != d) continue;
    int const user = tables::user_alias.get(a, "user").to_int();
    if (tables::users.has_row(user)) return user;
  }
  return 0;
}

// Each name of "accounts" resolved when its turn comes, then the step.
template <typename step>
void for_selected(int domain, account_fields const& fields, bool disabled, bool extensions_only,
                  step const& run) {
  for (str const& name : split_list(parameter_value(fields, "accounts"), ' ')) {
    int const account = selected_account(domain, name, disabled);
    if (account == 0 || (extensions_only && !forms_rows::is_extension(account))) continue;
    run(account);
  }
  admin_action_done();
}

void set_setting(int account, char const* column, char const* value) {
  call_hook(accounts_hook, &accounts_hooks::set_account_setting, account, str(column), str(value));
}

template <typename entry>
void service(entry forms_accounts_hooks::*e, int account) {
  call_hook(forms_accounts_hook, e, account);
}

}  // namespace

void delete_selected_accounts(int domain, account_fields const& fields) {
  for_selected(domain, fields, true, false,
               [](int a) { service(&forms_accounts_hooks::delete_account_aliases, a); });
}
void reboot_selected_accounts(int domain, account_fields const& fields) {
  for_selected(domain, fields, false, true,
               [](int a) { service(&forms_accounts_hooks::reboot_account, a); });
}
void disable_selected_accounts(int domain, account_fields const& fields) {
  for_selected(domain, fields, false, false,
               [](int a) { service(&forms_accounts_hooks::disable_account, a); });
}
void enable_selected_accounts(int domain, account_fields const& fields) {
  for_selected(domain, fields, true, false,
               [](int a) { service(&forms_accounts_hooks::enable_account, a); });
}
void clear_selected_registrations(int domain, account_fields const& fields) {
  for_selected(domain, fields, false, false, [](int a) { delete_user_registrations(a); });
}
void remove_selected_cellphones(int domain, account_fields const& fields) {
  for_selected(domain, fields, false, true, [](int a) { set_setting(a, "cell_dis", ""); });
}
void remove_selected_emails(int domain, account_fields const& fields) {
  for_selected(domain, fields, false, true, [](int a) { set_setting(a, "email_address", ""); });
}
void remove_selected_macs(int domain, account_fields const& fields) {
  for_selected(domain, fields, false, true, [](int a) { set_setting(a, "mac", ""); });
}
void open_pnp_selected(int domain, account_fields const& fields) {
  int minutes = 0;
  if (!forms_rows::whole_number(ctrl_read_registry(setting::pnp_duration), minutes) || minutes < 1)
    minutes = 10;
  for_selected(domain, fields, false, true, [minutes](int a) { open_pnp_window(a, minutes); });
}
void resync_selected_accounts(int domain, account_fields const& fields) {
  for_selected(domain, fields, false, true,
               [](int a) { service(&forms_accounts_hooks::resync_account, a); });
}
void reset_dnd_selected(int domain, account_fields const& fields) {
  for_selected(domain, fields, false, true, [](int a) { set_setting(a, "dnd", "false"); });
}
void set_address_book_visibility(int domain, account_fields const& fields, bool visible) {
  for_selected(domain, fields, false, false, [visible](int a) {
    tables::users.set(a, "visible", visible ? "true" : "false", true, true);
  });
}
void turn_off_vpa_selected(int domain, account_fields const& fields) {
  for_selected(domain, fields, false, true, [](int a) { set_setting(a, "no_vpa", "true"); });
}
void intercom_all_selected(int domain, account_fields const& fields) {
  for_selected(domain, fields, false, true, [](int a) { set_setting(a, "picom", "*"); });
}
void secure_selected_extensions(int domain, account_fields const& fields) {
  for_selected(domain, fields, false, true,
               [](int a) { service(&forms_accounts_hooks::secure_account_credentials, a); });
}
void welcome_email_selected(int domain, account_fields const& fields) {
  for_selected(domain, fields, false, true, [](int a) { email_welcome(a); });
}
void cleanup_selected_extensions(int domain, account_fields const& fields) {
  for_selected(domain, fields, false, true, [](int a) {
    call_hook(forms_accounts_hook, &forms_accounts_hooks::cleanup_extension, a, true);
  });
}
void delete_vmail_selected(int domain, account_fields const& fields) {
  for_selected(domain, fields, false, true,
               [](int a) { service(&forms_accounts_hooks::delete_account_messages, a); });
}

void run_account_action(http_request const& request, int domain, str const& action) {
  using action_function = void (*)(int, account_fields const&);
  struct named_action {
    char const* name;
    action_function run;
  };
  static named_action const actions[] = {
      {"reboot_selected", reboot_selected_accounts},
      {"open_pnp", open_pnp_selected},
      {"resync_selected", resync_selected_accounts},
      {"remove_cellphone", remove_selected_cellphones},
      {"remove_email", remove_selected_emails},
      {"remove_mac", remove_selected_macs},
      {"clear_reg", clear_selected_registrations},
      {"reset_dnd", reset_dnd_selected},
      {"adrbook_on",
       [](int d, account_fields const& f) { set_address_book_visibility(d, f, true); }},
      {"adrbook_off",
       [](int d, account_fields const& f) { set_address_book_visibility(d, f, false); }},
      {"turnoff_vpa", turn_off_vpa_selected},
      {"intercom_all", intercom_all_selected},
      {"secure_extension", secure_selected_extensions},
      {"welcome_email", welcome_email_selected},
      {"cleanup_ext", cleanup_selected_extensions},
      {"delete_vmail", delete_vmail_selected},
  };
  for (named_action const& a : actions) {
    if (action == a.name) {
      a.run(domain, request.parameters);
      return;
    }
  }
}

namespace {
// The form's domain when the session administers it; 0 (nothing
// resolves) otherwise: a user session never acts on its domain's accounts.
int form_domain(form_call const& call) {
  int d = 0;
  if (!forms_rows::whole_number(call.domain, d) || !session_admin_of_domain(call.s, d)) return 0;
  return d;
}
}  // namespace

void account_action_command(form_call& call) {
  run_account_action(call.request, form_domain(call),
                     parameter_value(call.request.parameters, "acc_action"));
}
void delete_selected_command(form_call& call) {
  delete_selected_accounts(form_domain(call), call.request.parameters);
}
void reboot_selected_command(form_call& call) {
  reboot_selected_accounts(form_domain(call), call.request.parameters);
}
void disable_selected_command(form_call& call) {
  disable_selected_accounts(form_domain(call), call.request.parameters);
}
void enable_selected_command(form_call& call) {
  enable_selected_accounts(form_domain(call), call.request.parameters);
}
void clear_reg_command(form_call& call) {
  clear_selected_registrations(form_domain(call), call.request.parameters);
}
void remove_cellphone_command(form_call& call) {
  remove_selected_cellphones(form_domain(call), call.request.parameters);
}
void remove_email_command(form_call& call) {
  remove_selected_emails(form_domain(call), call.request.parameters);
}
void remove_mac_command(form_call& call) {
  remove_selected_macs(form_domain(call), call.request.parameters);
}

}  // namespace vantrel
