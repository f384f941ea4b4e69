// The domain and account views: domain data tables, the JSON lists the
// pages' scripts load, counts, address books, registrations and aliases.
// Most hand the work to the administration's producers
// (templates_admin_hook); the administrators' JSON, the certificates and
// the locations are built here.
#include <map>
#include <vector>

#include "apps/attendant/call_settings.h"
#include "apps/group/booked_conference.h"
#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"
#include "server/hooks.h"
#include "sip/registrar/control/accounts.h"
#include "sip/registrar/control/registration_store.h"
#include "sip/registrar/control/registration_table.h"
#include "web/server/dictionary.h"
#include "web/templates/black_list.h"
#include "web/templates/internal/command_handlers.h"
#include "web/templates/neighbours.h"
#include "web/templates/users_csv.h"

namespace vantrel {

namespace {

str domain_decimal(int n) { return str_format("%d", str::arg_int(n)); }

// The page variable as a number (0 when it holds none).
int number_variable(ssi_call const& call, char const* name) { return call.variable(name).to_int(); }

void append_pieces(ssi_call const& call, std::vector<str> const& pieces) {
  for (str const& piece : pieces) call.append(piece);
}

// One row of the highlighted tables: class "normal", "highlight" under the
// mouse.
str highlight_row(str const& cells) {
  return str_format(
      "<tr class=\"normal\" onMouseOver=\"this.className='highlight'\" "
      "onMouseOut=\"this.className='normal'\">%s</tr>\r\n",
      str::arg_str(cells));
}

bool domain_row_exists(int domain) { return domain > 0 && tables::domains.has_row(domain); }

}  // namespace

ssi_result ssi_dom_data(ssi_call& call) {
  str const var = call.arg(1);
  int const domain = var.empty() ? 0 : call.variable(var).to_int();
  if (call.s.type != session::administrator &&
      !(call.s.type == session::admin && domain_row_exists(domain)))
    return ssi_result::done;
  table const& admins = tables::admins;
  str const key = domain == 0 ? str() : domain_decimal(domain);
  str out("[ ");
  bool first = true;
  for (int id = admins.first_id(); id != 0; id = admins.next_id(id)) {
    if (admins.get(id, "domain") != key) continue;
    if (!first) out += ", ";
    first = false;
    out += str_format("{\"name\":%j, \"email\":%j, \"phone\":%j}",
                      str::arg_str(admins.get(id, "name")), str::arg_str(admins.get(id, "email")),
                      str::arg_str(admins.get(id, "phone")));
  }
  out += " ]";
  call.append(out);
  return ssi_result::done;
}

ssi_result ssi_list_certs(ssi_call& call) {
  table const& certs = tables::certificates;
  str const row_class = html_attr_escape(call.arg(1));
  str const page = html_attr_escape(call.file);
  for (int id = certs.first_id(); id != 0; id = certs.next_id(id)) {
    call.append(str_format(
        "<tr class=\"%s\"><td>%s</td><td>%s</td><td><a href=\"%s?deletecert=%d\"><img "
        "src=\"img/delete.gif\" /></a><a href=\"certificate.cert?id=%d\"><img src=\"img/certificate.png\" "
        "/></a></td></tr>\r\n",
        str::arg_str(row_class), str::arg_str(html_escape(certs.get(id, "subject"))),
        str::arg_str(html_escape(certs.get(id, "type"))), str::arg_str(page), str::arg_int(id),
        str::arg_int(id)));
  }
  return ssi_result::done;
}

ssi_result ssi_list_users(ssi_call& call) {
  str const section = call.arg(1);
  std::map<str, str> type_names;
  for (int word = 2;; word += 3) {
    str const type = call.arg(word);
    if (type.empty() || call.arg(word + 1).empty()) break;
    type_names[type] = translate_for_session(call.request.session_id, section, call.arg(word + 2));
  }
  call.append(get_users_csv(number_variable(call, "domain"), type_names));
  return ssi_result::done;
}

ssi_result ssi_list_conferences(ssi_call& call) {
  // The list links back to the page it is shown on.
  call.append(scheduled_conferences_html(call.variable(str("filename")),
                                         call.variable(call.arg(1))));
  return ssi_result::done;
}

ssi_result ssi_moh_list(ssi_call& call) {
  call.append(call_hook(templates_admin_hook, &templates_admin_hooks::moh_rows, call.s, call.file));
  return ssi_result::done;
}

ssi_result ssi_audio_list(ssi_call& call) {
  call.append(
      call_hook(templates_admin_hook, &templates_admin_hooks::audio_file_rows, call.s, call.file));
  return ssi_result::done;
}

ssi_result ssi_locations_list(ssi_call& call) {
  table const& locations = tables::locations;
  str const account = call.variable("id");
  bool const by_account = account.to_int() != 0;
  str const domain = call.variable("domain");
  std::map<str, str> rows;
  for (int id = locations.first_id(); id != 0; id = locations.next_id(id)) {
    if (by_account ? locations.get(id, "user") != account : locations.get(id, "domain") != domain)
      continue;
    int const row_domain = locations.get(id, "domain").to_int();
    str cells = str_format("<td><input type=\"checkbox\" name=loc_%d /></td>", str::arg_int(id));
    str const name = locations.get(id, "name");
    for (str const& value :
         {name, row_domain == 0 ? str() : get_domain_name(row_domain), locations.get(id, "tvalue"),
          locations.get(id, "street"), locations.get(id, "city"), locations.get(id, "state"),
          locations.get(id, "country")}) {
      cells += str_format("<td>%s</td>", str::arg_str(html_escape(value)));
    }
    rows[name + domain_decimal(id)] = cells;
  }
  for (auto const& [key, cells] : rows) call.append(highlight_row(cells));
  return ssi_result::done;
}

ssi_result ssi_list_access(ssi_call& call) {
  if (!session::is_admin(call.s.type)) return ssi_result::not_taken;
  call.append(blacklist_html_rows(call.file, call.variable("langsel")));
  return ssi_result::done;
}

ssi_result ssi_json_access(ssi_call& call) {
  if (!session::is_admin(call.s.type)) return ssi_result::not_taken;
  call.append(blacklist_json());
  return ssi_result::done;
}

ssi_result ssi_list_recordings(ssi_call& call) {
  int const account = number_variable(call, "id");
  if (account == 0) return ssi_result::done;
  std::vector<str> pieces;
  call_hook(templates_admin_hook, &templates_admin_hooks::recordings_json, account,
            call.arg(1).to_int(), pieces);
  append_pieces(call, pieces);
  return ssi_result::done;
}

ssi_result ssi_count_domain_recordings(ssi_call& call) {
  int const domain = number_variable(call, "domain");
  if (!domain_row_exists(domain)) return ssi_result::done;
  call.append(domain_decimal(tables::recs.count(str("d"), domain_decimal(domain))));
  return ssi_result::done;
}

ssi_result ssi_list_trunks(ssi_call& call) {
  int const domain = number_variable(call, "domain");
  if (!domain_row_exists(domain)) return ssi_result::done;
  std::vector<str> pieces;
  call_hook(templates_admin_hook, &templates_admin_hooks::list_trunks_json, domain, pieces);
  append_pieces(call, pieces);
  return ssi_result::done;
}

ssi_result ssi_list_registrations(ssi_call& call) {
  int const domain = number_variable(call, "domain");
  if (!domain_row_exists(domain)) return ssi_result::done;
  std::vector<str> pieces;
  call_hook(templates_admin_hook, &templates_admin_hooks::domain_registrations_json, domain,
            pieces);
  append_pieces(call, pieces);
  return ssi_result::done;
}

ssi_result ssi_list_outbounds(ssi_call& call) {
  int const account = number_variable(call, "id");
  if (account == 0) return ssi_result::done;
  call.append(call_hook(templates_admin_hook, &templates_admin_hooks::outbound_list_rows,
                        call.arg(1), account, number_variable(call, "domain")));
  return ssi_result::done;
}

ssi_result ssi_num_regs(ssi_call& call) {
  int const account = number_variable(call, "id");
  if (account == 0) return ssi_result::done;
  call.append(domain_decimal(static_cast<int>(get_user_registrations(account, str()).size())));
  return ssi_result::done;
}

ssi_result ssi_registrations(ssi_call& call) {
  int const account = number_variable(call, "id");
  if (account == 0) return ssi_result::done;
  str titles[6];
  for (int n = 0; n < 6; n++) {
    str const word = call.arg(n + 1);
    if (!word.empty()) titles[n] = translate_for_session(call.request.session_id, call.file, word);
  }
  call.append(registration_table_html(account, call.file, titles[0], titles[1], titles[2],
                                      titles[3], titles[4], titles[5]));
  return ssi_result::done;
}

ssi_result ssi_dom_user_count(ssi_call& call) {
  str const domain = call.variable("domain");
  str const type = call.arg(1);
  std::set<int> const accounts =
      type == "total"
          ? call_hook(templates_admin_hook, &templates_admin_hooks::find_accounts, str("domain"),
                      domain)
          : call_hook(templates_admin_hook, &templates_admin_hooks::domain_accounts_of_type,
                      str("domain"), domain, str("type"), type);
  call.append(domain_decimal(static_cast<int>(accounts.size())));
  return ssi_result::done;
}

ssi_result ssi_dom_reg_count(ssi_call& call) {
  call.append(domain_decimal(call_hook(templates_admin_hook,
                                       &templates_admin_hooks::count_domain_registrations,
                                       number_variable(call, "domain"))));
  return ssi_result::done;
}

ssi_result ssi_domain(ssi_call& call) {
  int const domain = number_variable(call, "domain");
  if (domain_row_exists(domain)) call.append(html_escape(tables::domains.get(domain, "name")));
  return ssi_result::done;
}

// The lists of every tenant are for administrator sessions only; for any
// other the tag ends as unknown.
ssi_result ssi_domain_list(ssi_call& call) {
  if (!session::is_admin(call.s.type)) return ssi_result::not_taken;
  call.append(call_hook(templates_admin_hook, &templates_admin_hooks::domain_list_rows,
                        call.arg(1), call.arg(2)));
  return ssi_result::done;
}

ssi_result ssi_json_domains(ssi_call& call) {
  if (!session::is_admin(call.s.type)) return ssi_result::not_taken;
  call.append(call_hook(templates_admin_hook, &templates_admin_hooks::domains_json));
  return ssi_result::done;
}

// Every registration of every tenant, with the phones' own texts.
ssi_result ssi_reg_list(ssi_call& call) {
  if (!session::is_admin(call.s.type)) return ssi_result::not_taken;
  call.append(call_hook(templates_admin_hook, &templates_admin_hooks::registration_rows));
  return ssi_result::done;
}

ssi_result ssi_domain_other_name_list(ssi_call& call) {
  if (!session::is_admin(call.s.type)) return ssi_result::not_taken;
  call.append(call_hook(templates_admin_hook, &templates_admin_hooks::other_domains_select,
                        number_variable(call, "domain"), call.arg(1)));
  return ssi_result::done;
}

ssi_result ssi_json_user_list(ssi_call& call) {
  str type = call.arg(1);
  if (type.empty()) type = call.variable("view_type");
  if (type == "all") type = str();
  call.append(call_hook(templates_admin_hook, &templates_admin_hooks::account_list_json,
                        number_variable(call, "domain"), type));
  return ssi_result::done;
}

ssi_result ssi_json_adrbook(ssi_call& call) {
  call.append(call_hook(templates_admin_hook, &templates_admin_hooks::adrbook_json,
                        number_variable(call, "domain"), number_variable(call, "id"),
                        call.variable("search"), number_variable(call, "maxlen"),
                        call.arg(1) == "true"));
  return ssi_result::done;
}

namespace {

// The address-book rows of the domain or the account ("id"): shared
// entries or the account's personal ones.
void adrbook_list(ssi_call const& call, bool for_account, bool shared) {
  call.append(call_hook(templates_admin_hook, &templates_admin_hooks::adrbook_rows,
                        number_variable(call, "domain"),
                        for_account ? number_variable(call, "id") : 0, call.variable("search"),
                        number_variable(call, "maxlen"), shared, call.arg(1)));
}

}  // namespace

ssi_result ssi_adrbook_list(ssi_call& call) {
  adrbook_list(call, false, true);
  return ssi_result::done;
}

ssi_result ssi_dadrbook_list(ssi_call& call) {
  adrbook_list(call, true, true);
  return ssi_result::done;
}

ssi_result ssi_padrbook_list(ssi_call& call) {
  adrbook_list(call, true, false);
  return ssi_result::done;
}

ssi_result ssi_syncedcontacts_list(ssi_call& call) {
  call.append(call_hook(templates_admin_hook, &templates_admin_hooks::synced_contact_rows,
                        number_variable(call, "domain"), number_variable(call, "id"),
                        call.variable("search"), number_variable(call, "maxlen"), false,
                        call.arg(1)));
  return ssi_result::done;
}

ssi_result ssi_did_list(ssi_call& call) {
  if (!session::is_admin(call.s.type)) return ssi_result::not_taken;
  call.append(call_hook(templates_admin_hook, &templates_admin_hooks::did_rows));
  return ssi_result::done;
}

ssi_result ssi_mac_list(ssi_call& call) {
  if (!session::is_admin(call.s.type) && call.s.type != session::domain)
    return ssi_result::not_taken;
  int const domain = number_variable(call, "domain");
  if (domain != 0)
    call.append(call_hook(templates_admin_hook, &templates_admin_hooks::mac_rows, domain));
  return ssi_result::done;
}

ssi_result ssi_dnd(ssi_call& call) {
  int const account = number_variable(call, "id");
  if (account == 0) return ssi_result::done;
  call.append(extension_in_dnd(account, 0) ? call.arg(1) : call.arg(2));
  return ssi_result::done;
}

ssi_result ssi_pname(ssi_call& call) {
  int const account = call.variable(call.arg(1)).to_int();
  call.append(escape_json_string(get_alias_display(account, call.arg(2) == "true" ? 1 : 0)));
  return ssi_result::done;
}

// Removes the alias in the field "delalias" when the session administers
// the alias's domain; anything else is refused with a log line.
ssi_result ssi_delete_user_alias(ssi_call& call) {
  auto const field = call.request.parameters.find(str("delalias"));
  if (field == call.request.parameters.end()) return ssi_result::done;
  int const alias = field->second.to_int();
  table const& aliases = tables::user_alias;
  int const account = aliases.has_row(alias) ? aliases.get(alias, "user").to_int() : 0;
  int const domain = aliases.get(alias, "domain").to_int();
  bool const allowed = account != 0 && session_admin_of_domain(call.s, domain) &&
                       session_admin_of_domain(call.s, tables::users.get(account, "domain").to_int());
  if (!allowed) {
    log_line(log_webserver, 2,
             str_format("Deleting alias %s refused for a %s session of domain %s",
                        str::arg_str(field->second), str::arg_str(session_type_name(call.s)),
                        str::arg_str(call.variable("domain"))));
    return ssi_result::done;
  }
  call_hook(accounts_hook, &accounts_hooks::remove_account_alias, alias);
  return ssi_result::done;
}

}  // namespace vantrel
