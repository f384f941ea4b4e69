// create_account and the configuration wizard's account operations.
#include "admin/accounts/account_creation.h"

#include <cstdint>

#include "admin/accounts/account_settings.h"
#include "admin/accounts/domain_lifecycle.h"
#include "admin/directory/account_directory.h"
#include "admin/internal/rows.h"
#include "admin/neighbours.h"
#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/xml.h"
#include "routing/records/activity.h"
#include "web/server/text_helpers.h"

namespace vantrel {

using admin_internal::decimal;
using admin_internal::lowest_row2;

namespace {

char const* const account_type_tables[] = {"extensions", "attendants", "callingcards", "hunts",
                                           "hoots",      "srvflags",   "ivrnodes",     "colines",
                                           "acds",       "conferences", "orbits"};

str page_variable(session const& s, char const* name) {
  auto const found = s.variables.find(name);
  return found == s.variables.end() ? str() : found->second;
}

void creation_log(int level, int domain, str const& message) {
  log_line_domain(log_config, level, domain, message);
}

// Bytes that would let a name break out of a SIP header line or a file
// name: control bytes, blank, "@", "<", ">", double quote, "/" and "\".
bool name_breaks_out(str const& name) {
  for (int i = 0; i < name.length(); i++) {
    int const c = name[i];
    if (c < 0x20 || c == 0x7f || c == ' ' || c == '@' || c == '<' || c == '>' || c == '"' ||
        c == '/' || c == '\\') {
      return true;
    }
  }
  return false;
}

struct account_name {
  str stored;   // as looked up: a number in the domain's global form
  str entered;  // as typed
};

// Checks one name before anything is written; false when it refuses the
// list (the reason logged, `user_exists` set where the page shows it).
bool name_acceptable(session& s, account_name const& n, int domain, int edited) {
  if (!is_valid_account_name(n.stored)) {
    creation_log(5, domain,
                 str_format("Create User: Invalid username %s", str::arg_str(n.entered)));
    if (name_breaks_out(n.stored)) return false;
  }
  bool const global = n.stored[0] == '+';
  int const owner =
      global ? find_account_any_domain(n.stored, true) : find_account(domain, n.stored, false, true);
  if (owner != 0 && owner != edited) {
    creation_log(5, domain,
                 str_format("Create User: The name %s is already in use", str::arg_str(n.entered)));
    s.variables["user_exists"] = "true";
    return false;
  }
  if (global && !session::is_admin(s.type) && edited != owner) {
    creation_log(5, domain, str_format("No permission to setup %s", str::arg_str(n.entered)));
    s.variables["user_exists"] = "true";
    return false;
  }
  return true;
}

// The lower-cased local name of an element ("ns:Range" gives "range").
str local_name(xml_tree const& element) {
  str const name = element.get_name();
  int const colon = name.find(":");
  return (colon >= 0 ? name.midstr(colon + 1) : name).to_lower();
}

// The table of a type's own settings for a wizard account; null for
// "colines" (its row belongs to a trunk) and unknown types.
table* wizard_type_table(str const& type) {
  if (type == "colines" || !is_account_type_table(type)) return nullptr;
  return &table_by_name(type);
}

// Makes the account through a session of the wizard's own; 0 with a log
// line when the domain is unknown or the account is refused.
int wizard_account(str const& domain_name, str const& name, str const& type) {
  int const domain = find_domain(domain_name);
  if (domain == 0) {
    log_line(log_config, 1, str_format("Wrong domain %s", str::arg_str(domain_name)));
    return 0;
  }
  session wizard = administrator_session(domain, "wizard");
  int const account = create_account(wizard, {name}, type);
  if (account == 0) {
    creation_log(1, domain, str_format("User already exists %s", str::arg_str(name)));
  }
  return account;
}

void unknown_parameter(int account, str const& name) {
  creation_log(5, tables::users.get(account, "domain").to_int(),
               str_format("Unknown parameter %s", str::arg_str(name)));
}

}  // namespace

bool is_account_type_table(str const& type) {
  for (char const* t : account_type_tables) {
    if (type == t) return true;
  }
  return false;
}

session administrator_session(int domain, str const& ip) {
  session s;
  s.type = session::administrator;
  s.variables["domain"] = decimal(domain);
  s.variables["ip"] = ip;
  return s;
}

int create_account(session& s, std::vector<str> const& names, str const& type) {
  // Its rows land on disk together or not at all.
  row_batch batch;
  if (!is_account_type_table(type)) {
    log_line(log_config, 0,
             str_format("Create user: Trying to create invalid type (%s)", str::arg_str(type)));
    s.variables["invalid_user_type"] = "true";
    return 0;
  }
  int const edited = page_variable(s, "id").to_int();
  int const domain = page_variable(s, "domain").to_int();
  str const ip = page_variable(s, "ip");
  creation_log(0, domain,
               str_format("Create user: Type %s from %s is trying to create %s",
                          str::arg_str(session_type_name(s)), str::arg_str(ip),
                          str::arg_str(type)));
  std::vector<account_name> list;
  for (str const& entered : names) {
    str const stored = clean_phone_number(domain, entered);
    if (!stored.empty()) list.push_back({stored, entered});
  }
  if (list.empty()) {
    creation_log(5, domain, "No username provided");
    return 0;
  }
  for (account_name const& n : list) {
    if (!name_acceptable(s, n, domain, edited)) return 0;
  }

  int account = edited;
  if (edited != 0) {
    for (int alias : tables::user_alias.search("user", decimal(edited), table_max_row_id, 0, false)) {
      creation_log(5, domain,
                   str_format("Deleting existing alias %d of user %d", str::arg_int(alias),
                              str::arg_int(edited)));
      tables::user_alias.delete_row(alias);
    }
  } else {
    account = tables::users.create_row(false);
    if (account == 0) return 0;
    creation_log(5, domain, str_format("Creating new user with id %d", str::arg_int(account)));
  }
  for (size_t i = 0; i < list.size(); i++) {
    int const alias = tables::user_alias.create_row(false);
    if (alias == 0) break;
    creation_log(3, domain, str_format("Add user alias with id %d", str::arg_int(alias)));
    if (i == 0) {
      tables::users.set(account, "type", type);
      creation_log(5, domain,
                   str_format("Set type %s for user id %d", str::arg_str(type),
                              str::arg_int(account)));
      tables::users.set(account, "alias", decimal(alias));
      tables::users.set(account, "domain", decimal(domain), true);
    }
    tables::user_alias.set(alias, "user", decimal(account));
    tables::user_alias.set(alias, "domain", decimal(domain));
    tables::user_alias.set(alias, "name", list[i].stored);
    tables::user_alias.set(alias, "display", list[i].entered, true);
  }
  call_hook(admin_forms_hook, &admin_forms_hooks::relink_domain_buttons, domain);
  push_domain_trunks(domain);
  s.variables["user_created"] = "true";
  s.variables["user_primary"] = list.front().entered;
  return account;
}

str extension_account_of_name(str const& domain, str const& name) {
  int const alias = lowest_row2(tables::user_alias, "name", name, "domain", domain);
  if (alias == 0) return str();
  int const account = tables::user_alias.get(alias, "user").to_int();
  if (tables::users.get(account, "type") != "extensions") return str();
  return decimal(account);
}

int wizard_create_extension(session& /*caller*/, str const& domain_name, str const& name,
                            std::map<str, str> const& settings) {
  // Its rows land on disk together or not at all.
  row_batch batch;
  int const account = wizard_account(domain_name, name, "extensions");
  if (account == 0) return 0;
  int const row = tables::extensions.create_row(true);
  tables::users.set(account, "id", decimal(row), true);
  touch_last_call(account);
  for (auto const& [column, value] : settings) {
    if (tables::users.has_column(column)) {
      tables::users.set(account, column, value, true);
    } else if (tables::extensions.has_column(column)) {
      set_account_setting(account, column, value);
    } else {
      unknown_parameter(account, column);
    }
  }
  return 1;
}

int wizard_create_extensions_from_xml(session& caller, str const& domain_name, str const& text) {
  // One message is one batch of rows: written together at its end.
  row_batch batch;
  std::map<str, str> settings;
  str name;
  str rest = text;
  while (!rest.empty()) {
    xml_tree const element(xml_cut_element(rest), true);
    str const tag = local_name(element);
    if (tag.empty()) continue;
    if (tag == "extension") {
      str children = element.get_value();
      while (!children.empty()) {
        xml_tree const child(xml_cut_element(children), true);
        str const child_tag = local_name(child);
        if (child_tag.empty()) continue;
        if (child_tag == "primary_name") {
          name = child.get_text();
        } else {
          settings[child_tag] = child.get_text();
        }
      }
      if (!name.empty() && !domain_name.empty()) {
        wizard_create_extension(caller, domain_name, name, settings);
      }
    } else if (tag == "range") {
      str const range = element.get_text();
      int const dash = range.find("-");
      int64_t const first = dash < 0 ? range.to_int() : range.leftstr(dash).to_int();
      int64_t const last = dash < 0 ? 0 : range.midstr(dash + 1).to_int();
      if (domain_name.empty() || first < 1 || last < 1 || first >= last) continue;
      for (int64_t n = first; n <= last; n++) {
        wizard_create_extension(caller, domain_name, decimal(static_cast<int>(n)), settings);
      }
    } else {
      log_line(log_config, 1, "Invalid XML message.", text);
      return 0;
    }
  }
  return 1;
}

int wizard_create_account_from_xml(session& /*caller*/, str const& domain_name, str const& type,
                                   str const& text) {
  // Its rows land on disk together or not at all.
  row_batch batch;
  str name;
  std::map<str, str> settings;
  str rest = text;
  while (!rest.empty()) {
    xml_tree const element(xml_cut_element(rest), true);
    str const tag = local_name(element);
    if (tag.empty()) continue;
    if (tag == "primary_name") {
      name = element.get_text();
    } else {
      settings[tag] = element.get_text();
    }
  }
  if (domain_name.empty() || type.empty() || name.empty()) {
    log_line(log_config, 1, "Invalid XML message", text);
    return 0;
  }
  str const kind = type.to_lower();
  int const account = wizard_account(domain_name, name, kind);
  if (account == 0) return 0;
  table* const own = wizard_type_table(kind);
  if (own == nullptr) return 1;
  int const row = own->create_row(true);
  tables::users.set(account, "id", decimal(row), true);
  for (auto const& [column, value] : settings) {
    if (tables::users.has_column(column)) {
      tables::users.set(account, column, value, true);
    } else if (own == &tables::extensions && own->has_column(column)) {
      set_account_setting(account, column, value);
    } else if (own != &tables::extensions && own->has_column(column)) {
      own->set(row, column, value, true);
    } else {
      unknown_parameter(account, column);
    }
  }
  return 1;
}

}  // namespace vantrel
