// Account, domain, trunk and dial-plan administration by SOAP.
#include "cti/account_requests.h"

#include <climits>
#include <map>
#include <vector>

#include "admin/accounts/account_creation.h"
#include "admin/accounts/account_removal.h"
#include "admin/accounts/account_settings.h"
#include "admin/accounts/domain_lifecycle.h"
#include "admin/dialplans/dial_plans.h"
#include "admin/directory/account_directory.h"
#include "admin/trunks/trunk_writers.h"
#include "config/schema.h"
#include "cti/internal/answers.h"
#include "cti/internal/credentials.h"
#include "cti/internal/parameters.h"
#include "engine_control/admin_helpers.h"
#include "engine_control/frame.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"

namespace vantrel {

namespace {

using cti_internal::decimal;
using cti_internal::named_domain;
using cti_internal::parameters;
using cti_internal::soap_log;

// How the parameters that are not named are logged (level 9).
enum class others_log { none, other_parameter, trunk_parameter };

// A request read the one way of every request here: the named parameters
// in the order the request lists them, every other child element in a map
// under its lower-cased local name (later ones win).
struct request {
  std::vector<str> named;
  std::map<str, str> others;
  str const& operator[](size_t i) const { return named[i]; }
};

request read_request(str const& content, std::vector<char const*> const& names, others_log log) {
  request r;
  r.named.resize(names.size());
  parameters const children(content);
  for (auto const& [key, text] : children.items()) {
    str const name = key.to_lower();
    if (name.empty()) continue;
    size_t i = 0;
    while (i < names.size() && !name.equal_nocase(names[i])) i++;
    if (i < names.size()) r.named[i] = text;
    // CreateTrunk hands every non-empty element to the trunk writer.
    bool const into_map = log == others_log::trunk_parameter ? !text.empty() : i == names.size();
    if (!into_map) continue;
    r.others[name] = text;
    if (log == others_log::none) continue;
    char const* const line =
        log == others_log::trunk_parameter ? "trunk parameter %s, %s" : "Other parameter %s, %s";
    log_line(log_soap, 9,
             str_format(line, str::arg_str(name),
                        str::arg_str(cti_internal::loggable_value(name, text))));
  }
  return r;
}

// False after "Invalid SOAP message" when one of the first `required`
// named parameters is empty.
bool complete(request const& r, size_t required, str const& content) {
  for (size_t i = 0; i < required; i++) {
    if (r[i].empty()) {
      cti_internal::log_invalid(content);
      return false;
    }
  }
  return true;
}

str index_answer(char const* response, int index) {
  soap_writer w(response);
  w.number("Index", index);
  return soap_envelope(w.finish());
}

// The ten types that have a row of their own in the table of that name.
bool has_type_row(str const& type) {
  for (char const* t : {"extensions", "attendants", "callingcards", "hunts", "hoots", "srvflags",
                        "ivrnodes", "acds", "conferences", "orbits"}) {
    if (type == t) return true;
  }
  return false;
}

// The request's other parameters into the account: `users` columns, then
// an extension's settings through the settings writer, then the columns of
// the type row (read again for each, so an `id` parameter moves the rest).
// An empty type writes `users` columns only.
void apply_parameters(int account, str const& type, std::map<str, str> const& values) {
  for (auto const& [name, value] : values) {
    if (tables::users.has_column(name)) {
      tables::users.set(account, name, value, true, true);
    } else if (type == "extensions" && tables::extensions.has_column(name)) {
      set_account_setting(account, name, value);
    } else if (type != "extensions" && has_type_row(type) && table_by_name(type).has_column(name)) {
      table_by_name(type).set(tables::users.get(account, "id").to_int(), name, value, true, true);
    } else {
      soap_log(str_format("Unknown parameter %s", str::arg_str(name)));
    }
  }
}

// The names of a Name or Extension text, split at blanks.
std::vector<str> name_list(str const& text) { return split_list(text, ' '); }

// Creates the account and its type row (written at once, so that its id
// is never handed out twice) and applies the parameters. 0 when refused.
int make_account(int domain, str const& names, str const& type, std::map<str, str> const& values) {
  session s = administrator_session(domain, str("soap"));
  int const account = create_account(s, name_list(names), type);
  if (account == 0 || !has_type_row(type)) return account;
  int const row = table_by_name(type).create_row(true);
  tables::users.set(account, "id", decimal(row), true, true);
  apply_parameters(account, type, values);
  return account;
}

// The account of the `user_alias` row of exactly that name in the domain;
// -1 after "Could not find user %s" when there is no such row.
int alias_user(int domain, str const& name) {
  int const alias = tables::user_alias.find2("domain", decimal(domain), "name", name);
  if (alias == 0) {
    soap_log(str_format("Could not find user %s", str::arg_str(name)));
    return -1;
  }
  return tables::user_alias.get(alias, "user").to_int();
}

void account_missing(str const& type, str const& name) {
  soap_log(str_format("Could not find %s account %s", str::arg_str(type), str::arg_str(name)));
}

// The rows of the table whose column holds the value, ascending.
std::set<int> rows_where(table const& t, char const* column, int value) {
  return t.search(str(column), decimal(value), INT_MAX, 0, false);
}

// A new entry of the plan from the columns of an Entry element.
void add_dial_plan_entry(int plan, int domain, std::map<str, str> const& columns) {
  table& entries = tables::dial_plan_entry;
  int const entry = entries.create_row(false);
  entries.set(entry, "id", decimal(plan), true);
  for (auto const& [name, value] : columns) {
    if (!entries.has_column(name)) {
      soap_log(str_format("Unknown parameter %s", str::arg_str(name)));
      continue;
    }
    str stored = value;
    if (name == "trunk") {
      int const trunk = tables::trunks.find2("domain", decimal(domain), "name", value);
      if (trunk != 0) {
        stored = decimal(trunk);
      } else if (value != "-" && value != "+" && value != "*") {
        soap_log(str_format("Could not find the trunk %s. Dialplan will not be setup right",
                            str::arg_str(value)));
        continue;
      }
    }
    entries.set(entry, name, stored, true);
  }
}

}  // namespace

str soap_admin_create_account(str const& content) {
  char const* const response = "CreateAccountResponse";
  request const r = read_request(content, {"Domain", "Type", "Name"}, others_log::other_parameter);
  if (!complete(r, 3, content)) return index_answer(response, 0);
  int const domain = named_domain(r[0], "Wrong domain %s");
  if (domain == 0) return index_answer(response, 0);
  int const account = make_account(domain, r[2], r[1].to_lower(), r.others);
  if (account == 0) soap_log(str_format("User already exists %s", str::arg_str(r[2])));
  return index_answer(response, account);
}

str soap_admin_modify_account(str const& content) {
  char const* const response = "ModifyAccountResponse";
  request const r = read_request(content, {"Domain", "Type", "Name"}, others_log::other_parameter);
  if (!complete(r, 3, content)) return index_answer(response, 0);
  int const domain = named_domain(r[0], "Wrong domain %s");
  if (domain == 0) return index_answer(response, 0);
  int const account = alias_user(domain, r[2]);
  if (account < 0) return index_answer(response, 0);
  str const type = r[1].to_lower();
  if (account == 0 || tables::users.get(account, "id").to_int() == 0) {
    account_missing(type, r[2]);
    return index_answer(response, account);
  }
  // The account's own type chooses the table: another request type would
  // write into the row of that id in another table, another account's.
  str const stored = tables::users.get(account, "type");
  if (stored != type) {
    account_missing(type, r[2]);
    apply_parameters(account, str(), r.others);
  } else {
    apply_parameters(account, type, r.others);
  }
  return index_answer(response, account);
}

str soap_admin_delete_account(str const& content) {
  char const* const response = "DeleteAccountResponse";
  request const r = read_request(content, {"Domain", "Type", "Name"}, others_log::none);
  if (!complete(r, 3, content)) return index_answer(response, 0);
  int const domain = named_domain(r[0], "Wrong domain %s");
  if (domain == 0) return index_answer(response, 0);
  int const account = alias_user(domain, r[2]);
  if (account < 0) return index_answer(response, 0);
  if (account == 0) {
    account_missing(r[1].to_lower(), r[2]);
    return index_answer(response, 0);
  }
  delete_account_aliases(account);
  return index_answer(response, account);
}

str soap_admin_create_extension(str const& content) {
  char const* const response = "CreateExtensionResponse";
  request const r = read_request(content, {"Extension", "Domain"}, others_log::none);
  if (!complete(r, 2, content)) return index_answer(response, 0);
  int const domain = named_domain(r[1], "Wrong domain %s");
  if (domain == 0) return index_answer(response, 0);
  int const account = make_account(domain, r[0], str("extensions"), r.others);
  if (account == 0) soap_log(str_format("User already exists %s", str::arg_str(r[0])));
  return index_answer(response, account);
}

str soap_admin_create_paging(str const& content) {
  char const* const response = "CreatePagingResponse";
  request const r = read_request(content, {"Name", "Domain"}, others_log::other_parameter);
  if (!complete(r, 2, content)) return index_answer(response, 0);
  int const domain = named_domain(r[1], "Wrong domain %s");
  if (domain == 0) return index_answer(response, 0);
  int const account = make_account(domain, r[0], str("hoots"), r.others);
  if (account == 0) soap_log(str_format("Paging already exists %s", str::arg_str(r[0])));
  return index_answer(response, account);
}

str soap_admin_create_domain(str const& content) {
  char const* const response = "CreateDomainResponse";
  request const r = read_request(content, {"Name", "alias"}, others_log::other_parameter);
  if (!complete(r, 1, content)) return index_answer(response, 0);
  session s;
  s.type = session::administrator;
  int const domain = save_domain(s, r[0], r[1]);
  if (domain == 0) {
    soap_log(str_format("domain %s creation failed", str::arg_str(r[0])));
    return index_answer(response, 0);
  }
  for (auto const& [name, value] : r.others) {
    if (tables::domains.has_column(name)) {
      tables::domains.set(domain, name, value, true, true);
    } else {
      soap_log(str_format("Unknown parameter %s", str::arg_str(name)));
    }
  }
  return index_answer(response, domain);
}

str soap_admin_delete_domain(str const& content) {
  char const* const response = "DeleteDomainResponse";
  request const r = read_request(content, {"Name", "alias"}, others_log::none);
  if (!complete(r, 1, content)) return index_answer(response, 0);
  int const alias = tables::domain_alias.find("name", r[0]);
  int const domain = alias == 0 ? 0 : tables::domain_alias.get(alias, "domain").to_int();
  if (domain == 0) return index_answer(response, 0);
  if (r[1] == "true") {
    delete_domain_alias(alias);
  } else {
    for (int row : rows_where(tables::domain_alias, "domain", domain)) delete_domain_alias(row);
  }
  return index_answer(response, domain);
}

str soap_admin_create_trunk(str const& content) {
  soap_writer w("CreateTrunkResponse");
  request r = read_request(content, {"Name", "Domain"}, others_log::trunk_parameter);
  int domain = 0;
  if (complete(r, 2, content)) domain = named_domain(r[1]);
  if (domain == 0) {
    w.text("Ok", soap_bool(0)).number("Index", 0);
    return soap_envelope(w.finish());
  }
  session s = administrator_session(domain, str("soap"));
  int const trunk = write_trunk_settings(s, r.others);
  if (trunk == 0) soap_log(str("There was a problem in creating the trunk"));
  w.number("Index", trunk);
  return soap_envelope(w.finish());
}

str soap_admin_delete_trunk(session& s, str const& content) {
  soap_writer w("DeleteTrunkResponse");
  request const r = read_request(content, {"Name", "Domain"}, others_log::none);
  int domain = 0;
  if (complete(r, 2, content)) domain = named_domain(r[1]);
  bool deleted = false;
  if (domain != 0) {
    for (int trunk : rows_where(tables::trunks, "domain", domain)) {
      if (tables::trunks.get(trunk, "name") != r[0]) continue;
      delete_trunk(s, trunk);
      deleted = true;
    }
    if (!deleted) {
      soap_log(str_format("trunk(%s) does not exists in domain (%s)", str::arg_str(r[0]),
                          str::arg_str(r[1])));
    }
  }
  w.text("Ok", soap_bool(deleted));
  return soap_envelope(w.finish());
}

str soap_admin_create_dialplan(str const& content) {
  char const* const response = "CreateDialplanResponse";
  parameters const p(content);
  str name;
  str domain_name;
  std::map<str, str> entry;
  for (size_t i = 0; i < p.items().size(); i++) {
    str const& key = p.items()[i].first;
    if (key.equal_nocase("Name")) {
      name = p.items()[i].second;
    } else if (key.equal_nocase("Domain")) {
      domain_name = p.items()[i].second;
    } else if (key.equal_nocase("Entry")) {
      parameters const children(p.raw_at(i));
      for (auto const& [column, value] : children.items()) {
        if (column.empty()) continue;
        entry[column.to_lower()] = value;
        log_line(log_soap, 9,
                 str_format("Other parameter %s, %s", str::arg_str(column.to_lower()),
                            str::arg_str(value)));
      }
    }
  }
  if (name.empty() || domain_name.empty()) {
    cti_internal::log_invalid(content);
    return index_answer(response, 0);
  }
  int const domain = named_domain(domain_name, "Wrong domain %s");
  if (domain == 0) return index_answer(response, 0);
  int plan = find_dial_plan(domain, name);
  int index = 0;
  if (plan != 0) {
    auto const pattern = entry.find(str("pattern"));
    str const wanted = pattern == entry.end() ? str() : pattern->second;
    if (dial_plan_pattern_exists(plan, wanted)) {
      soap_log(str_format("dialplan pattern already exists %s", str::arg_str(wanted)));
      return index_answer(response, 0);
    }
  } else {
    plan = tables::dial_plan.create_row(false);
    tables::dial_plan.set(plan, "name", name, true);
    tables::dial_plan.set(plan, "domain", decimal(domain), true);
    index = plan;
  }
  if (!entry.empty()) add_dial_plan_entry(plan, domain, entry);
  return index_answer(response, index);
}

str soap_admin_delete_dialplan(str const& content) {
  soap_writer w("DeleteDialplanResponse");
  request const r = read_request(content, {"Name", "Domain"}, others_log::none);
  int domain = 0;
  if (complete(r, 2, content)) domain = named_domain(r[1], "Wrong domain %s");
  bool deleted = false;
  if (domain != 0) {
    for (int plan : rows_where(tables::dial_plan, "domain", domain)) {
      if (tables::dial_plan.get(plan, "name") != r[0]) continue;
      delete_dial_plan(plan);
      w.text("Ok", soap_bool(1));
      deleted = true;
    }
    if (!deleted) soap_log(str_format("dialplan(%s) does not exists", str::arg_str(r[0])));
  }
  if (!deleted) w.text("Ok", soap_bool(0));
  return soap_envelope(w.finish());
}

bool dial_plan_pattern_exists(int plan, str const& pattern) {
  if (plan == 0) return false;
  for (int entry : rows_where(tables::dial_plan_entry, "id", plan)) {
    if (tables::dial_plan_entry.get(entry, "pattern") == pattern) return true;
  }
  return false;
}

}  // namespace vantrel
