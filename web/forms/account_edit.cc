#include <cstring>

#include "apps/voicemail/notices.h"
#include "config/schema.h"
#include "config/settings.h"
#include "engine_control/playback.h"
#include "foundation/file.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"
#include "foundation/timestamp.h"
#include "media/files/wav.h"
#include "server/hooks.h"
#include "server/startup.h"
#include "sip/registrar/control/accounts.h"
#include "sip/registrar/control/caller_identity.h"
#include "web/forms/accounts.h"
#include "web/forms/internal/account_rows.h"
#include "web/forms/neighbours.h"
#include "web/server/neighbours.h"
#include "web/server/text_helpers.h"

namespace vantrel {

char const* const account_type_names[11] = {
    "extensions", "attendants", "callingcards", "hunts",       "hoots",  "srvflags",
    "ivrnodes",   "colines",    "acds",         "conferences", "orbits",
};

bool is_account_type(str const& type) {
  for (char const* name : account_type_names)
    if (type == name) return true;
  return false;
}

namespace {

using forms_rows::decimal;

void set_setting(int account, str const& column, str const& value) {
  call_hook(accounts_hook, &accounts_hooks::set_account_setting, account, column, value);
}

bool is_admin_session(session const& s) { return session::is_admin(s.type); }

// The `users` columns that say whom an account belongs to.
bool is_ownership_column(str const& column) {
  return column == "domain" || column == "type" || column == "id" || column == "alias";
}

// A file-name part taken from a form: letters, digits, '_' and '-'.
bool is_safe_prefix(str const& prefix) {
  for (char c : prefix.view()) {
    bool const ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool is_picture_extension(str const& ext) {
  for (char const* e : {".bmp", ".jpg", ".jpeg", ".png", ".gif"})
    if (ext == e) return true;
  return false;
}

// FIELD:COLUMN:PREFIX.
bool split_hint(str const& entry, str& field, str& column, str& prefix) {
  std::vector<str> const parts = split_list(entry, ':');
  if (parts.size() != 3 || entry.view().find("::") != std::string_view::npos) return false;
  field = parts[0];
  column = parts[1];
  prefix = parts[2];
  return true;
}

// A password column the session may not change: for user sessions the
// flags of the account page.
bool user_password_refused(session const& s, str const& column) {
  if (s.type != session::user) return false;
  if (column == "password")
    return ctrl_read_registry(setting::usr_change_sippass) == "false" ||
           ctrl_read_registry(setting::perm_sip_pass) == "false";
  if (column == "web_pass") return ctrl_read_registry(setting::usr_change_webpass) == "false";
  return false;
}

void refuse(char const* what, str const& detail) {
  log_line(log_webserver, 3, str_format("Account form: %s %s refused", str::arg_str(str(what)),
                                        str::arg_str(detail)));
}

int max_regs_limit_of_setting() {
  int limit = 0;
  return forms_rows::whole_number(ctrl_read_registry(setting::max_regs), limit) ? limit : 5;
}

bool max_regs_allowed(session const& s, int account, str const& value) {
  int wanted = 0;
  if (!forms_rows::whole_number(value, wanted)) return false;
  if (is_admin_session(s)) return true;
  if (s.type == session::domain) return wanted <= max_regs_limit_of_setting();
  if (s.type == session::user) {
    int limit = 0;
    str const own = tables::domains.get(forms_rows::domain_of(account), "max_regs");
    if (!forms_rows::whole_number(own, limit)) limit = max_regs_limit_of_setting();
    return wanted <= limit;
  }
  return false;
}

// Prompts and the picture of the page's hints.
void store_uploads(std::map<str, str> const& f, table& t, int row, int account) {
  str const id = decimal(account);
  for (str const& entry : split_list(parameter_value(f, "wav_hint"), ' ')) {
    str field, column, prefix;
    if (!split_hint(entry, field, column, prefix) || !t.has_column(column)) continue;
    auto const data = f.find(field);
    if (data == f.end() || !is_wav_data(data->second)) continue;
    if (!is_safe_prefix(prefix)) {
      refuse("prompt name", prefix);
      continue;
    }
    str const path = str("recordings/") + prefix + id + ".wav";
    post_delete_file(path, true);
    if (save_file(data->second, path) != 0) t.set(row, column, path);
  }
  str field, column, prefix;
  if (!split_hint(parameter_value(f, "image_hint"), field, column, prefix) ||
      !t.has_column(column))
    return;
  str const data = parameter_value(f, field);
  if (data.empty()) return;
  str ext = parameter_value(f, "file_ext");
  if (ext.empty()) ext = ".bmp";
  if (!is_safe_prefix(prefix) || !is_picture_extension(ext)) {
    refuse("picture name", prefix + ext);
    return;
  }
  str const name = str("/") + prefix + id + ext;
  if (save_file(data, str("recordings") + name) != 0)
    t.set(row, column, str("http://{x-pre-http}/images") + name);
}

void log_ani_refused() { log_line(log_webserver, 3, str("No permission to assign the ANI")); }

}  // namespace

bool form_may_write(session const& s, int account, str const& table_name, int row,
                    str const& column) {
  if (is_admin_session(s)) return true;
  bool allowed = false;
  if (table_name == "users") {
    allowed = row == account && !is_ownership_column(column);
  } else if (table_name == tables::users.get(account, "type")) {
    allowed = row == forms_rows::type_row(account) && row != 0;
  } else if (table_by_name_quiet(table_name)) {
    table& t = table_by_name(table_name);
    allowed = t.has_column("user") && t.has_row(row) && t.get(row, "user") == decimal(account);
  }
  if (allowed && table_name == "extensions") allowed = !user_password_refused(s, column);
  if (!allowed)
    log_line(log_webserver, 3,
             str_format("Account form: %s of row %d of %s refused for account %d",
                        str::arg_str(column), str::arg_int(row), str::arg_str(table_name),
                        str::arg_int(account)));
  return allowed;
}

int apply_account_field(session const& s, str const& table_name, int account, int row,
                        str const& column, str const& value) {
  (void)row;
  if (table_name == "extensions") {
    if (column == "max_regs") {
      if (max_regs_allowed(s, account, value)) set_setting(account, column, value);
      return 1;
    }
    str const old = tables::extensions.get(forms_rows::type_row(account), column);
    set_setting(account, column, value);
    if (column == "mac") {
      call_hook(forms_provisioning_hook, &forms_provisioning_hooks::redirect_mac_update, account,
                old, 0);
      call_hook(forms_provisioning_hook, &forms_provisioning_hooks::redirect_mac_update, account,
                value, 1);
    }
    return 1;
  }
  if (table_name == "users") {
    if (column == "epid") {
      if (value == "*") {
        tables::users.set(account, "epid", new_epid(), true, true);
      } else {
        int const holder = tables::users.find("epid", value);
        if (holder == 0 || holder == account) tables::users.set(account, "epid", value, true, true);
      }
      return 1;
    }
    if (column == "ani") {
      if (is_admin_session(s)) return 0;
      if (s.type == session::domain) return ctrl_read_registry(setting::ani_dom_admin) == "false";
      return 1;
    }
    return 0;
  }
  return 0;
}

void open_pnp_window(int account, int minutes) {
  if (!forms_rows::is_extension(account)) return;
  rtimestamp const until = rtimestamp::now() + int64_t{minutes} * 60 * 1000000000;
  set_setting(account, "pnp_open", bytes8_to_hex(until));
  if (tables::extensions.get(forms_rows::type_row(account), "mac").empty())
    set_setting(account, "mac", "*");
}

void edit_account(form_call& call) {
  session const& s = call.s;
  // The account the form names, not the one the session looked at last.
  int const account = form_account(call);
  if (account < 1 || !tables::users.has_row(account) ||
      tables::users.get(account, "domain") != call.domain) {
    form_report(call, str("Not saved: the account is not one of this domain."));
    admin_action_done();
    return;
  }
  str const type = tables::users.get(account, "type");
  int const row = forms_rows::type_row(account);
  if (!table_by_name_quiet(type) || row == 0) return;
  // The page that answers shows the account saved.
  call.s.variables[str("id")] = decimal(account);
  table& t = table_by_name(type);
  std::map<str, str> f = call.request.parameters;

  str const alias_hint = parameter_value(f, "alias_hint");
  if (!alias_hint.empty()) {
    std::vector<str> const hint = split_list(alias_hint, ':');
    str const text = hint.empty() ? str() : parameter_value(f, hint[0]);
    std::vector<str> const names = split_list(text, ' ');
    if (!names.empty() && text != get_alias_display(account, 0))
      (void)call_hook(forms_accounts_hook, &forms_accounts_hooks::create_account, call.s, account,
                      names, t.get_name());
  }
  std::vector<str> const checks = split_list(parameter_value(f, "check_hint"), ' ');
  for (size_t i = 1; i < checks.size(); i++)
    if (f.find(checks[i]) == f.end()) f[checks[i]] = checks[0];

  store_uploads(f, t, row, account);

  bool const extension = type == "extensions";
  for (auto const& [name, text] : f) {
    std::string_view const n = name.view();
    if (n.find(':') == std::string_view::npos) {
      if (!t.has_column(name)) continue;
      bool const secret = name == "password" || name == "web_pass" || name == "mb_pin";
      // The page's secret fields start empty: empty keeps the stored value.
      if (extension && secret && text.empty()) continue;
      if (extension && secret && text == "*") {
        if (!form_may_write(s, account, type, row, name)) continue;
        set_setting(account, name, name == "mb_pin" ? random_pin() : random_password());
        continue;
      }
      if (!form_may_write(s, account, type, row, name)) continue;
      if (apply_account_field(s, type, account, row, name, text) == 0)
        t.set(row, name, text);
      else if (name == "ani")
        log_ani_refused();
      continue;
    }
    std::vector<str> const parts = split_list(name, ':');
    if (parts.size() != 3) continue;
    if (!table_by_name_quiet(parts[0]) || !table_by_name(parts[0]).has_column(parts[1])) {
      if (!is_admin_session(s)) refuse("field", name);
      continue;
    }
    table& other = table_by_name(parts[0]);
    int const target = session_variable(s, parts[2]).to_int();
    int const written = target == 0 ? row : target;
    if (!form_may_write(s, account, parts[0], written, parts[1])) continue;
    if (target == 0) {
      other.set(row, parts[1], text, true, true);
    } else if (apply_account_field(s, parts[0], account, target, parts[1], text) == 0) {
      other.set(target, parts[1], text, true, true);
    } else if (parts[1] == "ani") {
      log_ani_refused();
    }
  }
  t.write_row(row, true);
  if (parameter_value(f, "update_hint") == "true")
    call_hook(web_features_hook, &web_features_hooks::notify_account_watchers, account, 0);
  form_report(call, str_format("Account %s saved.", str::arg_str(get_user_name(account))));
  admin_action_done();
}

void add_accounts(form_call& call) {
  session const& s = call.s;
  auto const& f = call.request.parameters;
  int const domain = call.domain.to_int();
  if (!session_admin_of_domain(s, domain) ||
      (!is_admin_session(s) && ctrl_read_registry(setting::ac_dom_admin) == "false"))
    return;
  str const type = parameter_value(f, "type");
  if (type == "extensions") {
    str const plan = parameter_value(f, "dialplan");
    str const pnp = parameter_value(f, "pnp");
    str const location = parameter_value(f, "location");
    str const default_mac = pnp == "temp" ? str("?") : pnp == "perm" ? str("*") : str();
    str added;
    for (int i = 1; i <= 10; i++) {
      auto field = [&](char const* base) {
        return parameter_value(f, str(base) + decimal(i));
      };
      str const names_text = field("account");
      if (names_text.empty()) continue;
      str const mac = field("mac");
      // Passwords typed in the form, else drawn: a typed one must meet the
      // password policy.
      str password = field("password");
      str web_pass = field("web_pass");
      bool weak = false;
      for (str const* typed : {&password, &web_pass}) {
        weak = weak || (!typed->empty() && !call_hook(forms_admin_hook,
                                                      &forms_admin_hooks::password_meets_policy,
                                                      *typed));
      }
      if (weak) {
        form_report(call, str_format("Extension %s not added: a password does not meet the "
                                     "password policy.",
                                     str::arg_str(names_text)));
        continue;
      }
      if (password.empty()) password = random_password();
      if (web_pass.empty()) web_pass = random_password();
      std::vector<str> const names = split_list(names_text, '/');
      call.s.variables.erase(str("user_exists"));
      int const id = call_hook(forms_accounts_hook, &forms_accounts_hooks::create_account, call.s,
                               0, names, str("extensions"));
      if (id == 0) {
        form_report(call, session_variable(call.s, str("user_exists")) == "true"
                              ? str_format("Extension %s not added: the name is in use.",
                                           str::arg_str(names_text))
                              : str_format("Extension %s not added: the name is not allowed.",
                                           str::arg_str(names_text)));
        continue;
      }
      if (!added.empty()) added += ", ";
      added += names_text;
      int const ext = tables::extensions.create_row(true);
      tables::users.set(id, "epid", new_epid());
      tables::users.set(id, "id", decimal(ext));
      tables::users.set(id, "dial_plan", plan);
      tables::users.set(id, "location", location, true, true);
      set_setting(id, "first_name", field("first_name"));
      set_setting(id, "display_name", field("last_name"));
      set_setting(id, "password", password);
      set_setting(id, "web_pass", web_pass);
      set_setting(id, "mb_pin", field("pin"));
      set_setting(id, "email_address", field("email"));
      set_setting(id, "mac", mac.empty() ? default_mac : mac);
      tables::extensions.write_row(ext, true);
      if (domain != 0 && tables::domains.get(domain, "welcome_email") != "false") {
        email_welcome(id);
      }
      if (mac.view().size() >= 12 && ctrl_read_registry(setting::pnp_open_on_creation) == "true") {
        int minutes = ctrl_read_registry(setting::pnp_duration).to_int();
        if (minutes < 1) minutes = 10;
        open_pnp_window(id, minutes);
      }
    }
    if (!added.empty()) form_report(call, str_format("Added: %s.", str::arg_str(added)));
  } else if (type.empty()) {
    str const csv = parameter_value(f, "csv");
    if (!csv.empty()) create_accounts_from_csv(csv, call.s);
  } else if (type == "modify") {
    str const csv = parameter_value(f, "csv1");
    if (!csv.empty()) update_accounts_from_csv(csv, s);
  } else {
    for (str const& word : split_list(parameter_value(f, "account"), ' ')) {
      int const id = call_hook(forms_accounts_hook, &forms_accounts_hooks::create_account, call.s,
                               0, split_list(word, '/'), type);
      if (id == 0 || !table_by_name_quiet(type)) {
        form_report(call, str_format("%s not added.", str::arg_str(word)));
        continue;
      }
      table& t = table_by_name(type);
      int const row = t.create_row(true);
      tables::users.set(id, "id", decimal(row), true, true);
      if (type == "colines") t.set(row, "trunk", parameter_value(f, "trunk"), true, true);
      form_report(call, str_format("%s added.", str::arg_str(word)));
    }
  }
  admin_action_done();
}

void bulk_update(form_call& call) {
  auto const& f = call.request.parameters;
  str const tbls = parameter_value(f, "tbls");
  str const column = parameter_value(f, "col_names");
  str const value = parameter_value(f, "val");
  str const range = parameter_value(f, "range_value");
  int const domain = call.domain.to_int();
  if (domain == 0) {
    log_line(log_webserver, 5, str("Bulk update: domain index is not set"));
    return;
  }
  if (!session_admin_of_domain(call.s, domain)) return;
  if (!is_account_type(tbls) || !table_by_name_quiet(tbls)) {
    log_line(log_webserver, 5,
             str_format("Bulk update: table %s does not exist", str::arg_str(tbls)));
    return;
  }
  std::vector<int> const accounts =
      call_hook(forms_accounts_hook, &forms_accounts_hooks::accounts_in_range, range, domain, tbls);
  if (accounts.empty()) {
    log_line(log_webserver, 5,
             str_format("Bulk update: no account(s) found in table %s for %s",
                        str::arg_str(tbls), str::arg_str(range)));
    form_report(call, str_format("Nothing changed: no account of %s found for \"%s\".",
                                 str::arg_str(tbls), str::arg_str(range)));
    return;
  }
  table& t = table_by_name(tbls);
  if (!t.has_column(column)) {
    form_report(call, str_format("Nothing changed: %s is no setting of %s.", str::arg_str(column),
                                 str::arg_str(tbls)));
    return;
  }
  form_report(call, str_format("%s changed for %d accounts.", str::arg_str(column),
                               str::arg_int(static_cast<int>(accounts.size()))));
  for (int account : accounts) {
    if (tbls == "extensions") {
      set_setting(account, column, value);
    } else {
      int const row = forms_rows::type_row(account);
      if (row != 0) t.set(row, column, value, true, true);
    }
  }
}

}  // namespace vantrel
