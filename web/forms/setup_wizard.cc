#include "web/forms/setup_wizard.h"

#include "config/backup.h"
#include "config/domain_archive.h"
#include "config/schema.h"
#include "config/settings.h"
#include "config/table.h"
#include "engine_control/frame.h"
#include "foundation/format.h"
#include "foundation/hooks.h"
#include "foundation/log.h"
#include "foundation/xml.h"
#include "server/hooks.h"
#include "web/forms/admin_settings.h"
#include "web/forms/neighbours.h"
#include "web/forms/system_actions.h"
#include "web/server/text_helpers.h"

namespace vantrel {

namespace {

// What the description asks for; a later section of a kind replaces an
// earlier one.
struct wizard_description {
  str domain_name;
  str extensions;
  str attendant;
  str hunt;
  str conference;
  str gateway;
  str provider;
  bool settings_written = false;
};

str element_name(xml_tree const& element) {
  return soap_local_name(element.get_name()).to_lower();
}

// Settings of a `system` or `email` section: child name = setting name.
void write_settings(str const& content, session const& s, wizard_description& d) {
  str rest = content;
  xml_tree child;
  while (xml_next_child(rest, child)) {
    str const name = soap_local_name(child.get_name());
    if (name.empty()) continue;
    if (write_form_setting(name, child.get_text(), s)) d.settings_written = true;
  }
}

void read_section(xml_tree const& section, session const& s, wizard_description& d) {
  str const name = element_name(section);
  if (name == "system" || name == "email") {
    write_settings(section.get_value(), s, d);
  } else if (name == "domain") {
    str rest = section.get_value();
    xml_tree child;
    while (xml_next_child(rest, child)) {
      if (element_name(child) == "name") d.domain_name = child.get_text();
    }
  } else if (name == "extensions") {
    d.extensions = section.get_value();
  } else if (name == "aa") {
    d.attendant = section.get_value();
  } else if (name == "hunt") {
    d.hunt = section.get_value();
  } else if (name == "conf") {
    d.conference = section.get_value();
  } else if (name == "pstngw") {
    d.gateway = section.get_value();
  } else if (name == "itsp") {
    d.provider = section.get_value();
  }
}

wizard_description read_description(str const& text, session const& s) {
  wizard_description d;
  str rest = text;
  while (!rest.empty()) {
    xml_tree const top(xml_cut_element(rest), false);
    if (element_name(top) != "wizardconfig") continue;
    str sections = top.get_value();
    xml_tree section;
    while (xml_next_child(sections, section)) read_section(section, s, d);
  }
  return d;
}

// Every alias of another domain goes, and with its last alias the domain
// with all its data.
void remove_other_domains(int kept) {
  std::vector<int> aliases;
  for (int a = tables::domain_alias.first_id(); a != 0; a = tables::domain_alias.next_id(a))
    aliases.push_back(a);
  for (int const alias : aliases) {
    if (!tables::domain_alias.has_row(alias)) continue;
    str const name = tables::domain_alias.get(alias, "name");
    int const domain = tables::domain_alias.get(alias, "domain").to_int();
    log_line_domain(log_app, 2, kept,
                    str_format("Delete domain with alias id %d: The alias name %s, domain name %s",
                               str::arg_int(alias), str::arg_str(name),
                               str::arg_str(tables::domains.get(domain, "name"))));
    if (domain != kept)
      call_hook(forms_admin_hook, &forms_admin_hooks::delete_domain_alias, alias);
  }
}

// A trunk of the description and its entry of the "Default Dialplan".
void add_trunk_with_plan(session& s, str const& domain_name, str const& section,
                         int& preference) {
  str const trunk =
      call_hook(forms_admin_hook, &forms_admin_hooks::create_trunk_from_xml, s, domain_name,
                section);
  str const plan = str_format(
      "<name>Default Dialplan</name><entry><preference>%d</preference><trunk>%s</trunk>"
      "<pattern>*</pattern><replacement>*</replacement></entry>",
      str::arg_int(preference), str::arg_str(xml_escape(trunk)));
  // The creator logs what it refused.
  (void)call_hook(forms_admin_hook, &forms_admin_hooks::dial_plan_from_xml, domain_name, plan);
  preference++;
}

void populate_domain(session& s, int domain, str const& domain_name,
                     wizard_description const& d, str const& archive) {
  if (!archive.empty()) {
    import_domain(domain, archive);
    return;
  }
  if (!d.extensions.empty())
    (void)call_hook(forms_admin_hook, &forms_admin_hooks::create_extensions_from_xml, s,
                    domain_name, d.extensions);
  struct account_section {
    str const& content;
    char const* type;
  };
  for (account_section const& a : {account_section{d.attendant, "attendants"},
                                   account_section{d.hunt, "hunts"},
                                   account_section{d.conference, "conferences"}}) {
    if (a.content.empty()) continue;
    (void)call_hook(forms_admin_hook, &forms_admin_hooks::create_account_from_xml, s,
                    domain_name, str(a.type), a.content);
  }
  int preference = 200;
  if (!d.gateway.empty()) add_trunk_with_plan(s, domain_name, d.gateway, preference);
  if (!d.provider.empty()) add_trunk_with_plan(s, domain_name, d.provider, preference);
  // Calls of the new domain's accounts go out by the domain's default
  // plan: without it the wizard's trunks would carry no call.
  str const id = str_format("%d", str::arg_int(domain));
  int const plan = tables::dial_plan.find2(str("domain"), id, str("name"), str("Default Dialplan"));
  if (plan != 0 && tables::domains.get(domain, "default_dialplan").empty())
    tables::domains.set(domain, "default_dialplan", str_format("%d", str::arg_int(plan)), true);
}

}  // namespace

str run_setup_wizard(session& s, std::map<str, str> const& fields) {
  wizard_description const d = read_description(parameter_value(fields, str("to_post")), s);
  // Written to the settings file once, so that they outlast a restart.
  if (d.settings_written) (void)save_config();
  if (d.domain_name.empty()) {
    log_line(log_webserver, 1, "Wizard: You have to supply the domain name when creating the domain.");
    return str("Nothing set up: the description names no domain (<domain><name>...</name>"
               "</domain>).");
  }
  if (d.domain_name == "default") {
    system_action_notice(str("Wizard: Restoring the system to default config...."));
    (void)call_hook(backup_hook, &backup_hooks::restore_default_config);
    return str("The default configuration is restored.");
  }
  int made = 0;
  {
    // A kill leaves the tables of before or those of after.
    row_batch batch;
    // save_domain edits the page's domain when there is one; the wizard
    // always makes a new one, and a refused name leaves the page as it was.
    str const shown = session_variable(s, str("domain"));
    s.variables[str("domain")] = str();
    int const domain =
        call_hook(forms_admin_hook, &forms_admin_hooks::save_domain, s, d.domain_name, str());
    if (domain == 0) {
      s.variables[str("domain")] = shown;
    } else {
      remove_other_domains(domain);
      populate_domain(s, domain, d.domain_name, d, parameter_value(fields, str("dom_tar_file")));
      made = domain;
    }
  }
  admin_action_done();
  if (made == 0) {
    return str_format("Nothing set up: the domain name %s was refused (taken, or not a domain "
                      "name).",
                      str::arg_str(d.domain_name));
  }
  return str_format("Set up domain %s with %d accounts; every other domain is removed.",
                    str::arg_str(tables::domains.get(made, "name")),
                    str::arg_int(tables::users.count(str("domain"), str_format("%d",
                                                                                str::arg_int(made)))));
}

void setup_wizard_command(form_call& call) {
  form_report(call, run_setup_wizard(call.s, call.request.parameters));
}

}  // namespace vantrel
