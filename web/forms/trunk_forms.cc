#include "web/forms/trunk_forms.h"

#include "config/schema.h"
#include "engine_control/trunk_messages.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"
#include "routing/outbound/rates.h"
#include "web/forms/internal/account_rows.h"
#include "apps/group/booked_conference.h"
#include "apps/features/button_profiles.h"
#include "web/forms/internal/form_scope.h"
#include "web/forms/neighbours.h"
#include "web/server/text_helpers.h"

namespace vantrel {

namespace {

using forms_rows::administers_page_domain;
using forms_rows::decimal;
using forms_rows::page_domain;

str field(form_call const& call, char const* name) {
  return parameter_value(call.request.parameters, str(name));
}

// The trunk named by the field when it exists and belongs to the page's
// domain (the `domain` texts compared), for who administers that domain;
// else 0.
int own_trunk(form_call const& call, str const& text) {
  int trunk = 0;
  if (!forms_rows::whole_number(text, trunk) || !tables::trunks.has_row(trunk)) return 0;
  if (tables::trunks.get(trunk, "domain") != call.domain || !administers_page_domain(call))
    return 0;
  return trunk;
}

template <class entry, class... arguments>
auto admin_call(entry forms_admin_hooks::*member, arguments&&... args) {
  return call_hook(forms_admin_hook, member, std::forward<arguments>(args)...);
}

// Removes the trunk with its CO-line accounts and the dial-plan entries
// that route to it (of every plan).
void remove_trunk(session& s, int trunk) {
  (void)admin_call(&forms_admin_hooks::delete_trunk, s, trunk);
}

// The trunks of the field "trunk" that belong to the page's domain.
template <class action>
void for_selected_trunks(form_call& call, action act) {
  int const domain = page_domain(call);
  if (session_admin_of_domain(call.s, domain)) {
    for (str const& item : split_list(field(call, "trunk"), ' ')) {
      int trunk = 0;
      if (!forms_rows::whole_number(item, trunk) || !tables::trunks.has_row(trunk)) continue;
      if (tables::trunks.get(trunk, "domain").to_int() != domain) continue;
      act(trunk);
    }
  }
  admin_action_done();
}

void set_trunk_disabled(int trunk, char const* value) {
  tables::trunks.set(trunk, "dis", str(value), true, true);
}

}  // namespace

void add_dial_plan_command(form_call& call) {
  if (administers_page_domain(call)) {
    admin_call(&forms_admin_hooks::add_dial_plan, call.s, field(call, "name"));
  }
  admin_action_done();
}

void add_trunk_command(form_call& call) {
  if (administers_page_domain(call)) {
    admin_call(&forms_admin_hooks::save_trunk_form, call.s, call.request.parameters);
    // The page shows the saved trunk: one of the page's domain (any for
    // administrators), never another tenant's.
    str const trunk = field(call, "trunk");
    int id = 0;
    bool const shown = forms_rows::whole_number(trunk, id) && tables::trunks.has_row(id) &&
                       (session::is_admin(call.s.type) || own_trunk(call, trunk) == id);
    if (shown) admin_call(&forms_admin_hooks::load_trunk_vars, call.s, trunk);
  }
  admin_action_done();
}

void set_trunk_rates_command(form_call& call) {
  str const text = field(call, "trunk");
  int trunk = 0;
  if (forms_rows::whole_number(text, trunk) && tables::trunks.has_row(trunk)) {
    bool const allowed = session::is_admin(call.s.type) ||
                         (own_trunk(call, text) == trunk && administers_page_domain(call));
    if (allowed) {
      delete_trunk_rates(trunk);
      import_trunk_rates(trunk, field(call, "rates"));
    } else {
      log_line_domain(log_webserver, 2, page_domain(call),
                      str_format("Did not change the rates of trunk %d: it belongs to another "
                                 "domain",
                                 str::arg_int(trunk)));
    }
  }
  admin_action_done();
}

void delete_trunk_command(form_call& call) {
  str const text = field(call, "trunk");
  int trunk = 0;
  if (text.empty() || !forms_rows::whole_number(text, trunk) || !tables::trunks.has_row(trunk)) {
    admin_action_done();
    return;
  }
  if (own_trunk(call, text) == 0) {
    log_line_domain(log_webserver, 1, page_domain(call),
                    str("Did not delete trunk because domain is not the same"));
    admin_action_done();
    return;
  }
  remove_trunk(call.s, trunk);
  call.request.parameters.erase(str("trunk"));
  call.s.variables.erase(str("trunk"));
  admin_action_done();
}

void add_button_list_command(form_call& call) {
  if (administers_page_domain(call)) create_button_profile(page_domain(call), field(call, "name"));
  admin_action_done();
}

void add_conference_command(form_call& call) {
  // The session's own account is the moderator.
  create_scheduled_conference(session_variable(call.s, str("id")), field(call, "room"),
                              field(call, "date"), field(call, "start"), field(call, "end"),
                              field(call, "name"), field(call, "emails"), field(call, "record"),
                              field(call, "mod_enter"), field(call, "mod_exit"),
                              field(call, "initiate_call"));
}

void save_trunk_text_form(form_call& call) {
  int const trunk = own_trunk(call, field(call, "trunk"));
  if (trunk == 0) {
    log_line_domain(log_webserver, 2, page_domain(call),
                    str("Could not save trunk because it affects another domain"));
  } else {
    admin_call(&forms_admin_hooks::import_trunk_text, trunk, field(call, "text"), call.s);
  }
  admin_action_done();
}

void trunk_delete_command(form_call& call) {
  if (trunk_admin_access_allowed(call.request)) {
    int const trunk = own_trunk(call, field(call, "trunkdel"));
    if (trunk != 0) remove_trunk(call.s, trunk);
  }
  admin_action_done();
}

void trunk_reregister_command(form_call& call) {
  if (!trunk_admin_access_allowed(call.request)) return;
  int const trunk = own_trunk(call, field(call, "trunkreg"));
  if (trunk == 0) return;
  log_line_domain(
      log_webserver, 2, page_domain(call),
      str_format("Web interface triggered reregistration of trunk %d", str::arg_int(trunk)));
  post_reregister_trunk(decimal(trunk));
}

void delete_selected_trunks(form_call& call) {
  for_selected_trunks(call, [&](int trunk) {
    // CO lines go with no web session's rights.
    session none;
    remove_trunk(none, trunk);
  });
}

void disable_selected_trunks(form_call& call) {
  for_selected_trunks(call, [](int trunk) { set_trunk_disabled(trunk, "true"); });
}

void enable_selected_trunks(form_call& call) {
  for_selected_trunks(call, [](int trunk) { set_trunk_disabled(trunk, "false"); });
}

}  // namespace vantrel
