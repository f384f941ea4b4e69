#include "web/forms/domain_forms.h"

#include "config/domain_archive.h"
#include "config/schema.h"
#include "foundation/hooks.h"
#include "foundation/log.h"
#include "server/hooks.h"
#include "server/key_profiles.h"
#include "web/forms/admin_settings.h"
#include "web/forms/internal/account_rows.h"
#include "web/forms/neighbours.h"
#include "web/server/text_helpers.h"
#include "web/templates/page_variables.h"

namespace vantrel {

namespace {

using forms_rows::decimal;

// The limits of a domain, set by the system's administrators only.
constexpr char const* domain_limit_columns[] = {
    "max_extensions", "max_attendants", "max_callingcards", "max_hunts",
    "max_hoots",      "max_srvflags",   "max_ivrnodes",     "max_acds",
    "max_conferences", "max_colines",   "max_calls",        "max_regs",
};

str domain_field(std::map<str, str> const& fields, char const* name) {
  auto const it = fields.find(str(name));
  return it == fields.end() ? str() : it->second;
}

int save_domain_names(session& s, str const& primary, str const& aliases) {
  return call_hook(forms_admin_hook, &forms_admin_hooks::save_domain, s, primary, aliases);
}

// save_domain through the hook, with its outcome told on the page: what
// was refused and why.
int save_domain_reported(form_call& call, str const& primary, str const& aliases) {
  call.s.variables.erase(str("dom_name"));
  call.s.variables.erase(str("dom_exists"));
  int const domain = save_domain_names(call.s, primary, aliases);
  if (domain != 0) return domain;
  str const names = (primary + str(" ") + aliases).trim(str(" ")).to_lower();
  if (session_variable(call.s, str("dom_name")) == "true") {
    form_report(call, str_format("Not saved: \"%s\" holds a name that is no domain name (letters "
                                 "a-z, digits, dots and hyphens, names separated by blanks).",
                                 str::arg_str(names)));
  } else if (session_variable(call.s, str("dom_exists")) == "true") {
    form_report(call, str_format("Not saved: a name of \"%s\" belongs to another domain.",
                                 str::arg_str(names)));
  } else {
    form_report(call, str("Not saved."));
  }
  return 0;
}

// The column a settings field names: the field itself, or the second word
// of a name with colons.
str settings_column(str const& field) {
  if (field.find(":") < 0) return field;
  return field.word(1, ':');
}

}  // namespace

bool domain_setting_writable(str const& column) {
  if (column.empty() || !tables::domains.has_column(column)) return false;
  // The name goes through the name checks and the alias rows of
  // editdomainname; the limits belong to the system's administrators.
  if (column == "name" || column == "max_accounts") return false;
  for (char const* limit : domain_limit_columns)
    if (column == limit) return false;
  return true;
}

void add_domain_from_form(form_call& call) {
  std::map<str, str> const& fields = call.request.parameters;
  // save_domain edits the page's domain when there is one; this form
  // always makes a new domain.
  str const shown = session_variable(call.s, str("domain"));
  call.s.variables[str("domain")] = str();
  int const domain = save_domain_reported(call, domain_field(fields, "primary_name"),
                                          domain_field(fields, "alias_name"));
  if (domain == 0) {
    call.s.variables[str("domain")] = shown;
    admin_action_done();
    return;
  }
  str const archive = domain_field(fields, "file");
  if (!archive.empty()) import_domain(domain, archive);
  create_domain_key_profiles(decimal(domain));
  form_report(call, str_format("Domain %s added; the page now works in it.",
                               str::arg_str(tables::domains.get(domain, "name"))));
  admin_action_done();
}

void edit_domain_names(form_call& call) {
  std::map<str, str> const& fields = call.request.parameters;
  // A form without the field of the other names keeps them: only a field
  // that shows them can take one away.
  str aliases = domain_field(fields, "alias_name");
  int const shown = session_variable(call.s, str("domain")).to_int();
  if (fields.count(str("alias_name")) == 0 && tables::domains.has_row(shown)) {
    aliases = other_domain_names(shown);
  }
  int const domain = save_domain_reported(call, domain_field(fields, "primary_name"), aliases);
  if (domain != 0) {
    bool changed = false;
    for (char const* limit : domain_limit_columns) {
      auto const it = fields.find(str(limit));
      if (it == fields.end()) continue;
      tables::domains.set(domain, str(limit), it->second);
      changed = true;
    }
    if (changed) tables::domains.write_row(domain, true);
    str skipped;
    if (fields.count(str("save_admin")) != 0) {
      skipped = admins_not_saved_text(save_admins(fields, domain));
    }
    form_report(call, str_format("Domain %s saved.",
                                 str::arg_str(tables::domains.get(domain, "name"))));
    if (!skipped.empty()) form_report(call, skipped);
  }
  admin_action_done();
}

void edit_domain_settings(form_call& call) {
  int domain = 0;
  if (!forms_rows::whole_number(call.domain, domain) || !tables::domains.has_row(domain) ||
      !session_admin_of_domain(call.s, domain)) {
    return;
  }
  bool written = false;
  bool country_changed = false;
  // The map is ordered by name: a later field naming the same column wins.
  for (auto const& [field, value] : call.request.parameters) {
    str const column = settings_column(field);
    if (!domain_setting_writable(column)) continue;
    if (column == "country_code" && tables::domains.get(domain, column) != value) {
      country_changed = true;
    }
    tables::domains.set(domain, column, value);
    written = true;
  }
  if (written) tables::domains.write_row(domain, true);
  if (country_changed) {
    call_hook(accounts_hook, &accounts_hooks::reformat_domain_numbers, domain, 1);
  }
  form_report(call, written ? str("Domain settings saved.") : str("Nothing to save."));
  admin_action_done();
}

void create_domain_from_json(json const& request, int& code, str& text) {
  str const names = request.get_member_string(str("name"));
  str const display = request.get_member_string(str("display"));
  str const lang = request.get_member_string(str("lang"));
  str const admin = request.get_member_string(str("admin"));
  str const password = request.get_member_string(str("password"));
  // save_domain leaves its outcome in page variables: those of a session
  // of its own, gone with it.
  session temporary;
  temporary.type = session::administrator;
  int const domain =
      save_domain_names(temporary, names.word(0, ' '), names.words_from(1, ' '));
  if (domain == 0) {
    code = 400;
    text = "Domain could not be set up";
    return;
  }
  if (!lang.empty()) {
    tables::domains.set(domain, str("lang_web"), lang);
    tables::domains.set(domain, str("lang_audio"), lang);
    tables::domains.set(domain, str("lang_tones"), lang);
  }
  tables::domains.set(domain, str("display"), display);
  tables::domains.write_row(domain, true);
  if (!admin.empty()) {
    int const row = tables::admins.create_row(false);
    if (row != 0) {
      tables::admins.set(row, str("domain"), decimal(domain));
      tables::admins.set(row, str("name"), admin);
      tables::admins.set(row, str("password"), password);
      tables::admins.write_row(row, true);
    }
  }
  code = 200;
  text = "Ok";
}

void json_create_domain(str const&, json const& request, int& code, str& text, str&) {
  create_domain_from_json(request, code, text);
}

}  // namespace vantrel
