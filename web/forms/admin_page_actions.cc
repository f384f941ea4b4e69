#include "web/forms/admin_page_actions.h"

#include "apps/voicemail/email_list.h"
#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "foundation/address.h"
#include "foundation/format.h"
#include "foundation/hooks.h"
#include "foundation/log.h"
#include "net/address_list.h"
#include "server/hooks.h"
#include "web/forms/internal/account_rows.h"
#include "web/forms/neighbours.h"
#include "web/server/text_helpers.h"
#include "web/templates/page_variables.h"

namespace vantrel {

namespace {

str field(form_call const& call, char const* name) {
  return parameter_value(call.request.parameters, str(name));
}

bool hex_or_separator(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
         c == ':' || c == '.';
}

}  // namespace

void clearlog_command(form_call& call) {
  int const domain = field(call, "clearlog").to_int();
  if (domain > 0 && tables::domains.has_row(domain) && session_admin_of_domain(call.s, domain)) {
    clear_log(domain);
    return;
  }
  if (session::is_admin(call.s.type)) clear_log();
}

void testemail_command(form_call&) {
  send_text_email(ctrl_read_registry(setting::email_list_performance), str("Test"),
                  str("This is a test email."), str());
}

void domaindel_command(form_call& call) {
  str const value = field(call, "domaindel");
  int alias = 0;
  if (!forms_rows::whole_number(value, alias)) {
    // A name deletes its own alias only: never a guess, never a whole
    // tenant by a name that is not there.
    alias = tables::domain_alias.find(str("name"), value.to_lower());
    if (alias == 0) {
      log_line(log_webserver, 3,
               str_format("Domain alias %s not deleted: there is no such alias",
                          str::arg_str(value)));
      admin_action_done();
      return;
    }
  }
  call_hook(forms_admin_hook, &forms_admin_hooks::delete_domain_alias, alias);
  admin_action_done();
}

void gotodomain_command(form_call& call) {
  str const value = field(call, "gotodomain");
  int number = 0;
  if (forms_rows::whole_number(value, number)) {
    call.s.variables[str("domain")] = value;
    return;
  }
  int const domain = call_hook(accounts_hook, &accounts_hooks::find_domain, value);
  if (domain != 0) call.s.variables[str("domain")] = forms_rows::decimal(domain);
}

void domainedit_command(form_call& call) {
  int const domain = field(call, "domainedit").to_int();
  call.s.variables[str("domain")] = forms_rows::decimal(domain);
  call.s.variables[str("primary_name")] = tables::domains.get(domain, "name");
  call.s.variables[str("alias_name")] = other_domain_names(domain);
  admin_action_done();
}

str access_list_address(str const& text) {
  str bare = text.trim(str(" \t"));
  if (bare.length() >= 2 && bare.view().front() == '[' && bare.view().back() == ']')
    bare = str(bare.view().substr(1, bare.length() - 2));
  if (bare.empty()) return str();
  if (bare.find(":") >= 0) {
    for (char const c : bare.view())
      if (!hex_or_separator(c)) return str();
    str const address = parse_ip_adr(bare);
    return address.length() == 16 ? address : str();
  }
  return is_ipv4_text(bare) ? parse_ip_adr(bare) : str();
}

int add_access_entry(str const& ip, str const& prefix_text, bool allowed, str const& comment) {
  str const address = access_list_address(ip);
  int prefix = -1;
  if (address.empty() || !forms_rows::whole_number(prefix_text, prefix) || prefix < 0 ||
      prefix > address.length() * 8)
    return 0;
  table& list = tables::accesslist;
  str const text = ip_adr_to_str(address, 1);
  str const mask = forms_rows::decimal(prefix);
  int row = list.find2(str("adr"), text, str("mask"), mask);
  if (row == 0) {
    row = list.create_row(false);
    if (row == 0) return 0;
    list.set(row, str("adr"), text);
    list.set(row, str("mask"), mask);
  }
  bw_add_source(address, prefix, allowed ? 1 : 0, bw_family_sip);
  bw_add_source(address, prefix, allowed ? 1 : 0, bw_family_web);
  list.set(row, str("reason"), str(), true);
  list.set(row, str("expires"), str(), true);
  list.set(row, str("comment"), comment, true);
  list.set(row, str("type"), str(allowed ? "true" : "false"), true);
  return row;
}

void addaccess_command(form_call& call) {
  (void)add_access_entry(field(call, "ip"), field(call, "netmask"), field(call, "type") == "true",
                         field(call, "comment"));
}

}  // namespace vantrel
