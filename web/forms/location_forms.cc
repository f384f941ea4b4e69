#include "web/forms/location_forms.h"

#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/hooks.h"
#include "foundation/log.h"
#include "server/hooks.h"
#include "sip/registrar/control/accounts.h"
#include "web/forms/internal/account_rows.h"
#include "web/forms/internal/form_scope.h"
#include "web/server/text_helpers.h"

namespace vantrel {

namespace {

int session_account(form_call const& call) {
  int account = 0;
  return forms_rows::whole_number(call.account, account) ? account : 0;
}

void refuse(form_call const& call, int level, str const& text) {
  log_line_domain(log_webserver, level, forms_rows::page_domain(call), text);
}

}  // namespace

void add_location_command(form_call& call) {
  str const name = forms_rows::form_field(call, "name");
  str const token = forms_rows::form_field(call, "tvalue");
  str const mode = forms_rows::form_field(call, "mode");
  int const domain = forms_rows::page_domain(call);
  int const account = session_account(call);
  bool const refused = (mode == "user" && account == 0) ||
                       (mode == "domain" && (domain == 0 || !session_admin_of_domain(call.s, domain)));
  if (refused) {
    refuse(call, 3,
           str_format("locations: %s mode must have a %s id set in the session",
                      str::arg_str(mode), str::arg_str(mode)));
    return;
  }
  if (name.empty() || token.empty()) {
    refuse(call, 3, str("Location name or token value can't be empty"));
    return;
  }
  if (int const existing = tables::locations.find(str("tvalue"), token); existing != 0) {
    refuse(call, 3,
           str_format("The location with token value %s is already found, existing name %s",
                      str::arg_str(token),
                      str::arg_str(tables::locations.get(existing, "name"))));
    return;
  }
  int const row = tables::locations.create_row(false);
  if (row == 0) return;
  tables::locations.set(row, "name", name);
  tables::locations.set(row, "tvalue", token);
  tables::locations.set(row, "ttype", forms_rows::form_field(call, "ttype"));
  tables::locations.set(row, "domain", forms_rows::decimal(domain));
  for (char const* column :
       {"e911_num", "e911_ani", "city", "state", "street", "zip", "country"}) {
    tables::locations.set(row, column, forms_rows::form_field(call, column));
  }
  tables::locations.set(row, "user", account != 0 ? forms_rows::decimal(account) : str());
  tables::locations.write_row(row, true);
  admin_action_done();
}

void set_location_command(form_call& call) {
  str const value = forms_rows::form_field(call, "location");
  int const account = session_account(call);
  if (account == 0) {
    refuse(call, 3, str("locations: A user id must be set in the session"));
    return;
  }
  int location = 0;
  if (!forms_rows::whole_number(value, location) || location == 0) return;
  // An account reports its location's address on emergency calls: only
  // a location of the account's own domain may be chosen.
  if (!tables::locations.has_row(location) ||
      tables::locations.get(location, "domain").to_int() != forms_rows::domain_of(account)) {
    refuse(call, 3,
           str_format("locations: location %d is not a location of the domain of account %d",
                      str::arg_int(location), str::arg_int(account)));
    return;
  }
  str const text = forms_rows::decimal(location);
  tables::users.set(account, "location", text, true, true);
  call.s.variables[str("location")] = text;
}

void add_outbound_command(form_call& call) {
  if (!form_right_holds(call.request, form_right::accounts)) return;
  str const number = forms_rows::form_field(call, "number");
  str const user = forms_rows::form_field(call, "user");
  int account = 0;
  bool const known = forms_rows::whole_number(user, account) && account > 0 &&
                     tables::users.has_row(account);
  // Whose number this is: an account of a domain the session
  // administers, and for a user session its own account only.
  int const own_domain = forms_rows::page_domain(call);
  bool const allowed =
      known && (session::is_admin(call.s.type) || account == session_account(call) ||
                (forms_rows::domain_of(account) == own_domain &&
                 session_admin_of_domain(call.s, own_domain)));
  if (!allowed) {
    refuse(call, 3,
           str_format("Outbound number %s not added: account %s is not in the session's reach",
                      str::arg_str(number), str::arg_str(user)));
    return;
  }
  str const global = call_hook(provisioning_hook, &provisioning_hooks::global_number_of_domain,
                               forms_rows::page_domain(call), number);
  if (tables::outbounds.find2(str("user"), user, str("number"), global) != 0) {
    refuse(call, 6,
           str_format("The number %s already exists under outbound table for %s",
                      str::arg_str(global), str::arg_str(get_user_from_header(account, str()))));
    return;
  }
  int const row = tables::outbounds.create_row(false);
  if (row == 0) return;
  tables::outbounds.set(row, "number", global, true, true);
  tables::outbounds.set(row, "user", user, true, true);
  admin_action_done();
}

}  // namespace vantrel
