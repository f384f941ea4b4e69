// The domain, account and registration lists of the administration pages.
#include "admin/pages/domain_lists.h"

#include <map>
#include <set>

#include "admin/accounts/password_rules.h"
#include "admin/directory/account_directory.h"
#include "admin/directory/account_types.h"
#include "admin/internal/rows.h"
#include "admin/neighbours.h"
#include "admin/pages/page_format.h"
#include "config/schema.h"
#include "config/settings.h"
#include "foundation/format.h"
#include "foundation/text_helpers.h"
#include "foundation/timestamp.h"
#include "routing/outbound/neighbours.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

using admin_internal::decimal;

namespace {

// The seconds from `from` to `to` of two stored monotonic stamps; 0 when
// the needed stamp is not set.
int stamp_seconds(rtimestamp to, rtimestamp from) {
  if (to.empty() || from.empty()) return 0;
  return rtimestamp_diff_s(to, from);
}

// The JSON array of the names (already JSON strings) joined with ",".
str json_array(std::vector<str> const& items) {
  str out = "[";
  for (size_t i = 0; i < items.size(); i++) {
    if (i > 0) out += ",";
    out += items[i];
  }
  return out + "]";
}

str json_string(str const& text) { return str_format("%j", str::arg_str(text)); }

// The keys an extension adds to its account object; `row` is its
// extensions row, `required` the password policy's score.
str extension_keys(int account, int row, int required) {
  table const& ext = tables::extensions;
  str const pnp = ext.get(row, "pnp_open");
  int pnp_seconds = 0;
  if (!pnp.empty()) {
    int const left = stamp_seconds(rtimestamp::from_hex(pnp), rtimestamp::now());
    if (left > 0) pnp_seconds = left;
  }
  static str const tuser("tuser"), event("event");
  int const regs = tables::registrations.count(tuser, decimal(account), event, str());
  bool const dnd =
      call_hook(admin_attendant_hook, &admin_attendant_hooks::extension_in_dnd, account, 0);
  str out = str_format(
      ",\"pnp\":%d,\"mac\":%j,\"regs\":%d,\"cell\":%j,\"email\":%j,\"dnd\":%S,\"cfa\":%j,"
      "\"last\":%j",
      str::arg_int(pnp_seconds), str::arg_str(ext.get(row, "mac")), str::arg_int(regs),
      str::arg_str(ext.get(row, "cell_dis")), str::arg_str(ext.get(row, "email_address")),
      str::arg_cstr(dnd ? "true" : "false"), str::arg_str(ext.get(row, "cfa")),
      str::arg_str(ext.get(row, "lastcall")));
  if (!is_secure_password(ext.get(row, "password"), required)) out += ",\"secure_sip_pass\":false";
  if (!is_secure_password(ext.get(row, "web_pass"), required)) out += ",\"secure_web_pass\":false";
  str const pin = ext.get(row, "mb_pin");
  if (!pin.empty() && !is_secure_pin(pin)) out += ",\"secure_pin\":false";
  return out;
}

// One account's object up to its type's own keys (no closing brace).
str account_head(int account) {
  table const& users = tables::users;
  static str const user("user");
  std::vector<str> names;
  for (int alias : tables::user_alias.search(user, decimal(account), table_max_row_id, 0, false))
    names.push_back(json_string(tables::user_alias.get(alias, "name")));
  return str_format(
      "{\"id\":%d,\"account\":%j,\"alias\":%s,\"ani\":%j,\"type\":%j,\"disabled\":%j,"
      "\"visible\":%j,\"name\":%j",
      str::arg_int(account), str::arg_str(get_user_name(account)), str::arg_str(json_array(names)),
      str::arg_str(users.get(account, "ani")), str::arg_str(users.get(account, "type")),
      str::arg_str(users.get(account, "disabled")), str::arg_str(users.get(account, "visible")),
      str::arg_str(get_display_name(account)));
}

// The lists of a domain's accounts of one type, or of every type, as the
// administration pages ask for them again and again (a page refreshes the
// list of a tenant with a thousand accounts), built on the control thread:
// kept while none of the tables their objects read changed. Their objects
// read only rows (no time, no other state), so a kept list is the list. The
// extensions' list (registrations, do not disturb, plug-and-play times)
// and the service flags' (their states) are built each time. Guarded by
// ctrl_run_mutex.
struct kept_account_list {
  int domain = 0;
  str filter;
  std::vector<uint64_t> stamps;
  str accounts;  // the objects joined, without the brackets
  uint64_t used = 0;
};

// The change stamps of every table an account object of a kept list reads
// (the extensions' own only for their names: a call changes their other
// columns all the time).
std::vector<uint64_t> account_list_stamps() {
  // The names move the extensions' watched stamp (looked up each time: a
  // restart declares the columns again).
  tables::extensions.watch_column(str("first_name"));
  tables::extensions.watch_column(str("display_name"));
  std::vector<uint64_t> out;
  for (table const* t : {&tables::users, &tables::user_alias, &tables::domains, &tables::srvflags,
                         &tables::hoots, &tables::hunts, &tables::ivrnodes, &tables::attendants,
                         &tables::acds, &tables::conferences, &tables::orbits, &tables::colines,
                         &tables::trunks})
    out.push_back(t->change_stamp());
  out.push_back(tables::extensions.watched_change_stamp());
  return out;
}

constexpr size_t kept_account_lists = 8;
std::vector<kept_account_list> kept_lists;  // guarded by ctrl_run_mutex
uint64_t kept_list_uses = 0;                // guarded by ctrl_run_mutex

}  // namespace

str domain_list_rows(str const& open_page, str const& edit_page) {
  table const& aliases = tables::domain_alias;
  str const open = html_attr_escape(open_page);
  str const edit = html_attr_escape(edit_page);
  int domains = 0, accounts = 0, registrations = 0;
  std::map<str, str> rows;
  for (int alias : aliases.list(table_max_row_id, 0, false)) {
    str const name = aliases.get(alias, "name");
    int const domain = aliases.get(alias, "domain").to_int();
    str const own = tables::domains.get(domain, "name");
    // Counted per name, as the rows show them.
    int const domain_accounts = static_cast<int>(find_accounts("domain", decimal(domain)).size());
    int const domain_registrations = count_domain_registrations(domain);
    if (name == own) {
      domains++;
      accounts += domain_accounts;
      registrations += domain_registrations;
    }
    rows[name] = str_format(
        "<td><input type=\"checkbox\" name=\"domain_%d\"></td><td>%s</td>"
        "<td><a href=\"%s?gotodomain=%d\">%s</a></td><td>%d</td><td>%d</td>"
        "<td align=\"center\"><a href=\"%s?domainedit=%d\"><img src=\"img/edit.gif\"></a></td>",
        str::arg_int(alias), str::arg_str(html_escape(name)), str::arg_str(open),
        str::arg_int(domain), str::arg_str(html_escape(own)), str::arg_int(domain_accounts),
        str::arg_int(domain_registrations), str::arg_str(edit), str::arg_int(domain));
  }
  return map_to_html_rows(rows, true, true, false) +
         domain_total_row(domains, accounts, registrations);
}

str other_domains_select(int current, str const& open_page) {
  table const& aliases = tables::domain_alias;
  str const open = html_attr_escape(open_page);
  int count = 0;
  std::map<str, str> options;
  for (int alias : aliases.list(table_max_row_id, 0, false)) {
    str const name = aliases.get(alias, "name");
    int const domain = aliases.get(alias, "domain").to_int();
    if (name != tables::domains.get(domain, "name")) continue;
    count++;
    if (domain == current) continue;
    options[name] = str_format("<option value=\"%s?gotodomain=%d\">%s</option>", str::arg_str(open),
                               str::arg_int(domain), str::arg_str(html_escape(name)));
  }
  if (count <= 1) return str();
  return str("<select class=\"cCombo\" "
             "onchange=\"location = this.options[this.selectedIndex].value;\">"
             "<option>Other Domains </option>") +
         map_to_html_rows(options, false, false, false) + "</select>";
}

str domains_json() {
  std::map<int, int> registrations;
  table const& regs = tables::registrations;
  for (int r : regs.list(table_max_row_id, 0, false)) {
    if (regs.get(r, "event").empty()) registrations[regs.get(r, "domain").to_int()]++;
  }
  str out = "[";
  bool first = true;
  for (int domain : tables::domains.list(table_max_row_id, 0, false)) {
    str const id = decimal(domain);
    std::vector<str> names;
    for (int alias : tables::domain_alias.search("domain", id, table_max_row_id, 0, false))
      names.push_back(json_string(tables::domain_alias.get(alias, "name")));
    std::set<int> const accounts = tables::users.search("domain", id, table_max_row_id, 0, false);
    int extensions = 0;
    for (int account : accounts) {
      if (tables::users.get(account, "type") == "extensions") extensions++;
    }
    if (!first) out += ",";
    first = false;
    out += str_format(
        "{\"id\":%d,\"name\":%j,\"alias\":%s,\"country\":%j,\"extensions\":%d,\"accounts\":%d,"
        "\"registrations\":%d}",
        str::arg_int(domain), str::arg_str(get_domain_name(domain)),
        str::arg_str(json_array(names)),
        str::arg_str(tables::domains.get(domain, "country_code")), str::arg_int(extensions),
        str::arg_int(static_cast<int>(accounts.size())), str::arg_int(registrations[domain]));
  }
  return out + "]";
}

str account_list_json(int domain, str const& type) {
  str const filter = type == "all" ? str() : type;
  bool const keep = filter != "extensions" && filter != "srvflags";
  std::vector<uint64_t> stamps;
  kept_account_list* kept = nullptr;
  if (keep) {
    stamps = account_list_stamps();
    for (kept_account_list& k : kept_lists) {
      if (k.domain == domain && k.filter == filter && k.stamps == stamps) kept = &k;
    }
  }
  str accounts;
  if (kept) {
    accounts = kept->accounts;
  } else {
    table const& users = tables::users;
    int const required = filter == "extensions" ? password_policy_score() : 0;
    static str const domain_column("domain");
    bool first = true;
    for (int account : users.search(domain_column, decimal(domain), table_max_row_id, 0, false)) {
      if (!filter.empty() && users.get(account, "type") != filter) continue;
      if (!first) accounts += ",\r\n";
      first = false;
      accounts += account_head(account);
      if (filter == "extensions")
        accounts += extension_keys(account, users.get(account, "id").to_int(), required);
      if (filter == "srvflags") {
        accounts += str_format(
            ",\"state\":%j",
            str::arg_str(call_hook(outbound_features_hook, &outbound_features_hooks::srvflag_state,
                                   account)));
      }
      accounts += "}";
    }
    if (keep) {
      if (kept_lists.size() >= kept_account_lists) {
        auto oldest = kept_lists.begin();
        for (auto it = kept_lists.begin(); it != kept_lists.end(); ++it)
          if (it->used < oldest->used) oldest = it;
        kept_lists.erase(oldest);
      }
      kept_lists.push_back(kept_account_list{domain, filter, std::move(stamps), accounts, 0});
      kept = &kept_lists.back();
    }
  }
  if (kept) kept->used = ++kept_list_uses;
  return str("{\"action\":\"domain-list\",\"accounts\":[") + accounts +
         str_format("],\"change\":%j}", str::arg_str(ctrl_read_registry(setting::ac_dom_admin)));
}

void domain_registrations_json(int domain, std::vector<str>& out) {
  table const& regs = tables::registrations;
  rtimestamp const now = rtimestamp::now();
  out.push_back("[");
  bool first = true;
  for (int r : regs.search2("domain", decimal(domain), "event", str(), table_max_row_id, 0, false)) {
    int const account = regs.get(r, "fuser").to_int();
    if (!first) out.push_back(",");
    first = false;
    out.push_back(str_format(
        "{\"id\":%d,\"user\":%j,\"ua\":%j,\"duration\":%d,\"total\":%d,\"www\":%j,"
        "\"contact\":%j,\"adr\":%j}",
        str::arg_int(account), str::arg_str(get_user_name(account)),
        str::arg_str(regs.get(r, "user_agent")),
        str::arg_int(stamp_seconds(rtimestamp::from_hex(regs.get(r, "date")), now)),
        str::arg_int(stamp_seconds(now, rtimestamp::from_hex(regs.get(r, "start")))),
        str::arg_str(regs.get(r, "www")), str::arg_str(regs.get(r, "contact")),
        str::arg_str(regs.get(r, "adr"))));
  }
  out.push_back("]");
}

str registration_rows() {
  table const& regs = tables::registrations;
  std::map<str, str> rows;
  int n = 0;
  for (int r : regs.list(table_max_row_id, 0, false)) {
    str const domain = get_domain_name(regs.get(r, "domain").to_int());
    str const account = get_user_name(regs.get(r, "tuser").to_int());
    str address = regs.get(r, "adr");
    if (address.empty()) address = regs.get(r, "contact");
    rows[domain + account + decimal(++n)] = str_format(
        "<td>%s</td><td>%s</td><td>%s</td><td>%s</td><td>%s</td>",
        str::arg_str(html_escape(domain)), str::arg_str(html_escape(account)),
        str::arg_str(html_escape(address)), str::arg_str(html_escape(regs.get(r, "user_agent"))),
        str::arg_str(html_escape(regs.get(r, "callid"))));
  }
  return map_to_html_rows(rows, true, true, false);
}

}  // namespace vantrel
