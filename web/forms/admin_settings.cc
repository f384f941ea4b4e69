#include "web/forms/admin_settings.h"

#include "config/backup.h"
#include "config/schema.h"
#include "config/settings.h"
#include "crypto/digest.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "web/forms/neighbours.h"
#include "web/server/first_login.h"
#include "web/server/text_helpers.h"

namespace vantrel {

namespace {

str const admin_trim(" \t\r\n");

// Settings whose stored value a page never shows: an empty field means
// "unchanged", not "clear".
bool write_only_setting(int index) {
  return index == setting::provpass || index == setting::email_pass ||
         index == setting::presence_auth_token || index == setting::ip_snmp_community;
}

struct admin_set {
  str password;
  str email;
  str phone;
};

str field_text(std::map<str, str> const& fields, str const& name) {
  auto const it = fields.find(name);
  return it == fields.end() ? str() : it->second.trim(admin_trim);
}

}  // namespace

bool change_admin_password(str const& password, session const& s) {
  // An empty field keeps the password: the form shows no stored value,
  // and a blank field must not open the log-in to an empty password.
  if (password.empty()) return true;
  if (!call_hook(forms_admin_hook, &forms_admin_hooks::password_meets_policy, password)) {
    log_line(log_app, 2, str("Administrator password not changed: it does not meet the policy"));
    return false;
  }
  ctrl_write_registry(setting::pw_pass, md5_hex(password), false);
  first_password_set();
  str const text = str_format("Admininistrator password changed from %s",
                              str::arg_str(session_variable(s, str("ip"))));
  log_line(log_app, 0, text);
  syslog_notice(text);
  return true;
}

bool write_form_setting(str const& name, str const& value, session const& s) {
  int const index = setting_index(name);
  if (index >= setting_count) return false;
  bool const system_admin = s.type == session::administrator;
  if (index == setting::pw_user) {
    if (system_admin && name == "pw_user" && !value.empty()) {
      ctrl_write_registry(index, value, false);
    }
  } else if (index == setting::pw_pass) {
    if (system_admin && name == "pw_pass") (void)change_admin_password(value, s);
  } else if (index != setting::random && !(write_only_setting(index) && value.empty())) {
    // Never `random`, the key of every encrypted column: replacing it
    // would make them all unreadable.
    ctrl_write_registry(index, value, false);
  }
  return true;
}

str save_system_settings(std::map<str, str> const& fields, session const& s) {
  bool const system_admin = s.type == session::administrator;
  str text("Settings saved.");
  for (auto const& [name, value] : fields) {
    if (system_admin && name == "pw_pass" && !value.empty()) {
      text += change_admin_password(value, s)
                  ? " The administrator password is changed."
                  : " The administrator password is not changed: it does not meet the password "
                    "policy.";
      continue;
    }
    (void)write_form_setting(name, value, s);
  }
  if (system_admin && fields.count(str("save_admin")) != 0) {
    str const skipped = admins_not_saved_text(save_admins(fields, 0));
    if (!skipped.empty()) text += str(" ") + skipped;
  }
  (void)save_config();
  admin_action_done();
  return text;
}

str admins_not_saved_text(std::vector<str> const& names) {
  str out;
  for (str const& name : names) {
    if (!out.empty()) out += " ";
    out += str_format("Administrator %s not saved: it has no password.", str::arg_str(name));
  }
  return out;
}

std::vector<str> save_admins(std::map<str, str> const& fields, int domain) {
  std::vector<str> not_saved;
  str const domain_text = domain == 0 ? str() : str(domain, 1);
  std::map<str, admin_set> entries;
  for (int n = 0;; n++) {
    str const suffix = str(n, 1);
    if (fields.count(str("admin_name") + suffix) == 0) break;
    str const name = field_text(fields, str("admin_name") + suffix);
    if (name.empty()) continue;
    admin_set entry{field_text(fields, str("admin_pass") + suffix),
                    field_text(fields, str("admin_email") + suffix),
                    field_text(fields, str("admin_phone") + suffix)};
    if (entry.password.empty()) {
      int const stored = tables::admins.find2(str("domain"), domain_text, str("name"), name);
      if (stored != 0) entry.password = tables::admins.get(stored, str("password"));
      auto const earlier = entries.find(name);
      if (entry.password.empty() && earlier != entries.end()) {
        entry.password = earlier->second.password;
      }
    }
    entries[name] = entry;
  }
  tables::admins.delete_rows(str("domain"), domain_text);
  for (auto const& [name, entry] : entries) {
    if (entry.password.empty()) {
      // The log-in compares the plain text: an empty password would open
      // the account to anyone.
      log_line_domain(log_app, 2, domain,
                      str_format("Administrator %s not saved: it has no password",
                                 str::arg_str(name)));
      not_saved.push_back(name);
      continue;
    }
    int const id = tables::admins.create_row(false);
    if (id == 0) continue;
    tables::admins.set(id, str("domain"), domain_text);
    tables::admins.set(id, str("name"), name);
    tables::admins.set(id, str("email"), entry.email);
    tables::admins.set(id, str("phone"), entry.phone);
    tables::admins.set(id, str("password"), entry.password);
    tables::admins.write_row(id, true);
  }
  return not_saved;
}

}  // namespace vantrel
