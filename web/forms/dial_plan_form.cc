#include "web/forms/dial_plan_form.h"

#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"
#include "web/forms/internal/account_rows.h"
#include "web/forms/internal/form_scope.h"
#include "web/forms/neighbours.h"
#include "web/server/text_helpers.h"

namespace vantrel {

namespace {

using forms_rows::decimal;
using forms_rows::page_domain;

constexpr char const* k_inconsistent = "Received inconsistent input for dial plan, not writing it";

str field(form_call const& call, str const& name) {
  return parameter_value(call.request.parameters, name);
}

bool has_field(form_call const& call, str const& name) {
  return call.request.parameters.count(name) != 0;
}

bool is_marker(str const& trunk) { return trunk == "-" || trunk == "+" || trunk == "*"; }

bool all_digits(str const& text) {
  if (text.empty()) return false;
  for (int i = 0; i < text.length(); i++)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

// The entry's columns as one write.
struct entry_columns {
  str preference;
  str trunk;
  str pattern;
  str replacement;
  str cmc;
  str dis;
  str sf;
};

void write_entry(int entry, entry_columns const& c) {
  table& t = tables::dial_plan_entry;
  t.set(entry, "preference", c.preference);
  t.set(entry, "trunk", c.trunk);
  t.set(entry, "pattern", c.pattern);
  t.set(entry, "replacement", c.replacement);
  t.set(entry, "cmc", c.cmc);
  t.set(entry, "dis", c.dis);
  t.set(entry, "sf", c.sf, true);
}

int new_entry(str const& plan) {
  int const entry = tables::dial_plan_entry.create_row(false);
  tables::dial_plan_entry.set(entry, "id", plan);
  return entry;
}

void log_inconsistent(int domain) {
  log_line_domain(log_webserver, 2, domain, str(k_inconsistent));
}

// The page's rows dpz0, dpz1, ... up to the first missing one.
void save_entry_rows(form_call const& call, str const& plan) {
  int const domain = page_domain(call);
  for (int i = 0;; i++) {
    str const index = decimal(i);
    auto name = [&](char const* prefix) { return str(prefix) + index; };
    if (!has_field(call, name("dpz"))) break;
    entry_columns c;
    c.preference = field(call, name("dpa"));
    c.trunk = field(call, name("dpb"));
    c.pattern = field(call, name("dpc"));
    c.replacement = field(call, name("dpd"));
    c.dis = field(call, name("dph"));
    c.sf = same_domain_account(call.domain, field(call, name("dpg")));
    c.cmc = has_field(call, name("dpe"))   ? str("c")
            : has_field(call, name("dpf")) ? str("p")
                                           : str();
    int const entry = field(call, name("dpz")).to_int();
    if (entry != 0 && (!tables::dial_plan_entry.has_row(entry) ||
                       tables::dial_plan_entry.get(entry, "id") != plan)) {
      log_inconsistent(domain);
      continue;
    }
    // A numeric trunk must be one the domain may use: a row naming another
    // tenant's trunk would send calls through that tenant's provider.
    if (all_digits(c.trunk) && !trunk_offered_to_domain(c.trunk.to_int(), call.domain)) {
      log_inconsistent(domain);
      continue;
    }
    if (!c.trunk.empty() && !c.preference.empty() && !c.pattern.empty()) {
      write_entry(entry != 0 ? entry : new_entry(plan), c);
    } else if (entry != 0) {
      call_hook(forms_admin_hook, &forms_admin_hooks::delete_dial_plan_entry, entry);
    }
  }
}

// The trunk of the name that the domain may use: its own first, else a
// global one; 0 when there is none.
int offered_trunk_named(str const& name, str const& domain) {
  int global = 0;
  for (int trunk : tables::trunks.search("name", name, table_max_row_id, 0, false)) {
    if (tables::trunks.get(trunk, "domain") == domain) return trunk;
    if (global == 0 && tables::trunks.get(trunk, "global") == "true") global = trunk;
  }
  return global;
}

// The whole entry list from lines "preference;trunk;cmc;pattern;
// replacement;sf;dis" (trunks by name); it replaces every entry of the plan.
// A line naming no trunk the domain may use is skipped.
void save_entry_csv(form_call const& call, str const& plan, str text) {
  tables::dial_plan_entry.delete_rows("id", plan);
  while (!text.empty()) {
    str line = csv_next_line(text);
    entry_columns c;
    c.preference = csv_next_field(line, ';');
    str const trunk_field = csv_next_field(line, ';');
    c.cmc = csv_next_field(line, ';');
    c.pattern = csv_next_field(line, ';');
    c.replacement = csv_next_field(line, ';');
    c.sf = same_domain_account(call.domain, csv_next_field(line, ';'));
    c.dis = csv_next_field(line, ';');
    c.trunk = is_marker(trunk_field) ? trunk_field
                                     : decimal(offered_trunk_named(trunk_field, call.domain));
    if (c.trunk == "0" || trunk_field.empty() || c.preference.empty() || c.pattern.empty())
      continue;
    write_entry(new_entry(plan), c);
  }
}

// The plan row when it belongs to the page's domain; else 0.
int own_plan(form_call const& call, int plan) {
  if (!tables::dial_plan.has_row(plan)) return 0;
  return tables::dial_plan.get(plan, "domain") == call.domain ? plan : 0;
}

}  // namespace

str same_domain_account(str const& domain, str const& account) {
  if (!all_digits(account)) return str();
  int const id = account.to_int();
  if (!tables::users.has_row(id) || tables::users.get(id, "domain") != domain) return str();
  return account;
}

bool trunk_offered_to_domain(int trunk, str const& domain) {
  if (!tables::trunks.has_row(trunk)) return false;
  return tables::trunks.get(trunk, "domain") == domain ||
         tables::trunks.get(trunk, "global") == "true";
}

void save_dial_plan_form(form_call& call) {
  if (forms_rows::administers_page_domain(call)) {
    int const domain = page_domain(call);
    int plan = field(call, "dialplan").to_int();
    if (plan == 0) plan = session_variable(call.s, str("dialplan")).to_int();
    if (plan == 0) {
      log_line(log_webserver, 2,
               str("Could not save dial plan because some issue in the session. Please try it "
                   "later..."));
    } else if (own_plan(call, plan) == 0) {
      log_line_domain(log_webserver, 2, domain,
                      str("Could not save dial plan because it affects another domain"));
    } else {
      str const name = field(call, "name");
      if (!name.empty()) tables::dial_plan.set(plan, "name", name, true);
      str const global = field(call, "global");
      if (!global.empty() && session::is_admin(call.s.type)) {
        tables::dial_plan.set(plan, "global", global, true);
      }
      // The entries go to the plan whose domain was just checked.
      str const plan_text = decimal(plan);
      str const csv = field(call, "csv");
      if (csv.empty()) {
        save_entry_rows(call, plan_text);
      } else {
        save_entry_csv(call, plan_text, csv);
      }
    }
  }
  admin_action_done();
}

void edit_dial_plan_command(form_call& call) {
  if (!forms_rows::administers_page_domain(call)) return;
  call.s.variables[str("dialplan")] = field(call, "dialplanedit");
}

void delete_dial_plan_command(form_call& call) {
  if (forms_rows::administers_page_domain(call)) {
    int const plan = own_plan(call, field(call, "dialplandel").to_int());
    if (plan != 0) call_hook(forms_admin_hook, &forms_admin_hooks::delete_dial_plan, plan);
  }
  admin_action_done();
}

void delete_dial_plan_entry_command(form_call& call) {
  if (!forms_rows::administers_page_domain(call)) return;
  int const entry = field(call, "dialentrydel").to_int();
  int const plan = tables::dial_plan_entry.has_row(entry)
                       ? own_plan(call, tables::dial_plan_entry.get(entry, "id").to_int())
                       : 0;
  if (plan == 0) {
    log_line_domain(log_webserver, 5, page_domain(call),
                    str("Wrong domain: Trying to delete the dialplan entry"));
    return;
  }
  call_hook(forms_admin_hook, &forms_admin_hooks::delete_dial_plan_entry, entry);
  admin_action_done();
}

}  // namespace vantrel
