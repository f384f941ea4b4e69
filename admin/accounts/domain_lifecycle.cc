// save_domain, the removal of names and domains, the domain's default star
// codes, named dial plans, and the renormalised numbers of a domain.
#include "admin/accounts/domain_lifecycle.h"

#include <iterator>
#include <set>
#include <vector>

#include "admin/accounts/account_removal.h"
#include "admin/accounts/account_settings.h"
#include "admin/dialplans/dial_plans.h"
#include "admin/internal/rows.h"
#include "admin/neighbours.h"
#include "admin/trunks/trunk_engine.h"
#include "admin/trunks/trunk_writers.h"
#include "config/schema.h"
#include "engine_control/system_messages.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"
#include "server/startup.h"
#include "web/server/text_helpers.h"

namespace vantrel {

using admin_internal::decimal;
using admin_internal::lowest_row;
using admin_internal::lowest_row2;

namespace {

struct star_code {
  char const* column;
  char const* code;
};

constexpr star_code default_star_codes[] = {
    {"code_callcell", "*00"},  {"code_c1", "*51"},          {"code_c2", "*52"},
    {"code_conf", "*53"},      {"code_cm", "*54"},          {"code_ob", "*55"},
    {"code_play_recs", "*56"}, {"code_connect", "*601"},    {"code_seize", "*602"},
    {"code_unseize", "*603"},  {"code_readvm", "*604"},     {"code_credit", "*61"},
    {"code_wakeup", "*62"},    {"code_trace", "*63"},       {"code_agent_login", "*64"},
    {"code_agent_logout", "*65"}, {"code_redial", "*66"},   {"code_bcide", "*67"},
    {"code_bcidd", "*68"},     {"code_return", "*69"},      {"code_cfr", "*70"},
    {"code_cfae", "*71"},      {"code_cfad", "*72"},        {"code_cfbe", "*73"},
    {"code_cfbd", "*74"},      {"code_cfne", "*75"},        {"code_cfnd", "*76"},
    {"code_transfer", "*77"},  {"code_dnde", "*78"},        {"code_dndd", "*79"},
    {"code_cfaa", "*80"},      {"code_barge", "*81"},       {"code_teach", "*82"},
    {"code_listen", "*83"},    {"code_cleanup", "*84"},     {"code_park", "*85"},
    {"code_retrieve", "*86"},  {"code_pickup", "*87"},      {"code_banoe", "*88"},
    {"code_banod", "*89"},     {"code_intercom", "*90"},    {"code_white", "*91"},
    {"code_black", "*92"},     {"code_vme", "*95"},         {"code_vmd", "*96"},
    {"code_govm", "*97"},      {"code_rec", "*98"},         {"code_clrvm", "*99"},
};
static_assert(std::size(default_star_codes) == 48);

// The settings of a new domain besides its star codes.
struct domain_default {
  char const* column;
  char const* value;
};
constexpr domain_default new_domain_defaults[] = {
    {"prov_user", "admin"}, {"cfn_timeout", "10"}, {"mb_timeout", "20"},
    {"mb_pinsize", "4"},    {"mb_prefix", "8"},    {"mb_size", "20"},
};

// Tables of a domain's own settings that name it in their `domain` column
// and hang on nothing else of it.
table* const domain_setting_tables[] = {&tables::mohs, &tables::audiofiles, &tables::webpages,
                                        &tables::locations, &tables::synced_contacts};

str page_var(session const& s, char const* name) {
  auto const found = s.variables.find(name);
  return found == s.variables.end() ? str() : found->second;
}

std::vector<int> domain_rows(table const& t, str const& domain) {
  return t.search_ids("domain", domain);
}

// Stores a cleaned number (written at once) unless it is empty or already
// stored.
void store_clean(table& t, int row, char const* column, str const& cleaned) {
  if (!cleaned.empty() && t.get(row, column) != cleaned) t.set(row, column, cleaned, true);
}

}  // namespace

bool is_valid_domain_name(str const& text) {
  int const n = text.length();
  if (n == 0) return false;
  for (int i = 0; i < n; i++) {
    int const c = text[i];
    int const before = i > 0 ? text[i - 1] : 0;
    int const after = i + 1 < n ? text[i + 1] : 0;
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) continue;
    if (c == '.' && i > 0 && before != '.') continue;
    if (c == '-' && i > 0 && i + 1 < n && before != '.' && after != '.') continue;
    return false;
  }
  return true;
}

int domain_of_alias_name(str const& name) {
  int const row = lowest_row(tables::domain_alias, "name", name.to_lower());
  return row == 0 ? 0 : tables::domain_alias.get(row, "domain").to_int();
}

void set_default_star_codes(int domain) {
  for (star_code const& c : default_star_codes) tables::domains.set(domain, c.column, c.code);
  tables::domains.write_row(domain, false);
}

void push_domain_trunks(int domain) {
  for (int trunk : domain_rows(tables::trunks, decimal(domain))) push_trunk_to_engine(trunk);
}

int save_domain(session& s, str const& primary_text, str const& alias_text) {
  // Its rows land on disk together or not at all.
  row_batch batch;
  str const primary = primary_text.to_lower();
  str const aliases = alias_text.to_lower();
  std::vector<str> names = split_list(aliases, ' ');
  names.insert(names.begin(), primary);
  auto refuse = [&](char const* flag) {
    s.variables[flag] = "true";
    s.variables["primary_name"] = primary;
    s.variables["alias_name"] = aliases;
    return 0;
  };
  // The list holds the primary name even when it is empty.
  for (str const& name : names) {
    if (!is_valid_domain_name(name)) return refuse("dom_name");
  }
  int edited = page_var(s, "domain").to_int();
  // A page left open on a domain deleted meanwhile makes a new one.
  if (edited != 0 && !tables::domains.has_row(edited)) edited = 0;
  for (str const& name : names) {
    int const owner = domain_of_alias_name(name);
    if (owner != 0 && owner != edited) return refuse("dom_exists");
  }

  int domain = edited;
  if (edited != 0) {
    tables::domain_alias.delete_rows("domain", decimal(edited));
  } else {
    domain = tables::domains.create_row(false);
    if (domain == 0) return 0;
    set_default_star_codes(domain);
    for (domain_default const& d : new_domain_defaults) tables::domains.set(domain, d.column, d.value);
    tables::domains.set(domain, "prov_pass", random_password());
    tables::domains.set(domain, "prov_pin", random_pin());
    tables::domains.write_row(domain, false);
  }
  tables::domains.set(domain, "name", primary, true);
  std::set<str> made;
  for (str const& name : names) {
    if (!made.insert(name).second) continue;
    int const row = tables::domain_alias.create_row(false);
    if (row == 0) break;
    tables::domain_alias.set(row, "domain", decimal(domain));
    tables::domain_alias.set(row, "name", name, true);
  }
  s.variables["dom_created"] = "true";
  s.variables["dom_primary"] = primary;
  if (edited != 0) {
    s.variables["primary_name"] = primary;
    s.variables["alias_name"] = aliases;
  } else {
    s.variables.erase("primary_name");
    s.variables.erase("alias_name");
  }
  push_domain_trunks(domain);
  s.variables["domain"] = decimal(domain);
  post_replicate_domains();
  return domain;
}

void add_dial_plan_by_name(session& s, str const& name_text) {
  s.variables.erase("dom_exists");
  s.variables.erase("dom_name");
  str const name = name_text.trim(" \t\r\n");
  bool valid = !name.empty();
  for (int i = 0; valid && i < name.length(); i++) valid = is_valid_name_char(name[i]);
  if (!valid) {
    s.variables["dom_name"] = "true";
    s.variables["name"] = name;
    return;
  }
  str const domain = page_var(s, "domain");
  if (lowest_row2(tables::dial_plan, "domain", domain, "name", name) != 0) {
    s.variables["dom_exists"] = "true";
    s.variables["name"] = name;
    return;
  }
  int const plan = tables::dial_plan.create_row(false);
  if (plan == 0) return;
  tables::dial_plan.set(plan, "domain", domain);
  tables::dial_plan.set(plan, "name", name, true);
  s.variables.erase("name");
}

void delete_domain_alias(int alias) {
  if (tables::domain_alias.has_row(alias)) {
    int const domain = tables::domain_alias.get(alias, "domain").to_int();
    str const name = tables::domain_alias.get(alias, "name");
    str const primary = tables::domains.get(domain, "name");
    tables::domain_alias.delete_row(alias);
    if (name == primary) {
      int const next = lowest_row(tables::domain_alias, "domain", decimal(domain));
      if (next == 0) {
        log_line_domain(log_webserver, 2, domain, "Deleting last alias, removing all domain data");
        // delete_domain tells the engine itself.
        delete_domain(domain);
        return;
      }
      tables::domains.set(domain, "name", tables::domain_alias.get(next, "name"), true);
    }
  }
  post_replicate_domains();
}

void delete_domain(int domain) {
  row_batch batch;
  if (domain <= 0) return;
  str const id = decimal(domain);
  for (int alias : domain_rows(tables::user_alias, id)) remove_account_alias(alias);
  // Accounts of the domain that had no name here.
  for (int account : domain_rows(tables::users, id)) delete_account(account);
  for (int plan : domain_rows(tables::dial_plan, id)) delete_dial_plan(plan);
  // Each deletion reaches the engine as DeleteTrunk (the table's callback).
  for (int trunk : domain_rows(tables::trunks, id)) tables::trunks.delete_row(trunk);
  delete_registrations_where("domain", id);
  tables::adrbook.delete_rows("domain", id);
  tables::admins.delete_rows("domain", id);
  for (int profile : domain_rows(tables::button_lists, id)) {
    call_hook(admin_features_hook, &admin_features_hooks::delete_button_profile, profile);
  }
  for (table* t : domain_setting_tables) t->delete_rows("domain", id);
  tables::domains.delete_row(domain);
  tables::domain_alias.delete_rows("domain", id);
  post_replicate_domains();
}

void reformat_domain_numbers(int domain, bool push_trunks) {
  str const id = decimal(domain);
  for (int alias : domain_rows(tables::user_alias, id)) {
    store_clean(tables::user_alias, alias, "name",
                clean_phone_number(domain, tables::user_alias.get(alias, "display")));
  }
  for (int entry : domain_rows(tables::adrbook, id)) {
    store_clean(tables::adrbook, entry, "number",
                clean_phone_number(domain, tables::adrbook.get(entry, "display_number")));
    store_clean(tables::adrbook, entry, "mobile",
                clean_phone_number(domain, tables::adrbook.get(entry, "display_mopbile")));
  }
  for (int account : domain_rows(tables::users, id)) {
    if (tables::users.get(account, "type") != "extensions") continue;
    str const cells = tables::extensions.get(tables::users.get(account, "id").to_int(), "cell_dis");
    if (!cells.empty()) set_account_setting(account, "cell_dis", cells);
  }
  if (push_trunks) push_domain_trunks(domain);
}

}  // namespace vantrel
