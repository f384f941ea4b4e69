// The REST interface for domain and system configuration.
#include "admin/rest/rest_interface.h"

#include <limits>
#include <set>
#include <vector>

#include "admin/accounts/domain_lifecycle.h"
#include "admin/accounts/password_rules.h"
#include "admin/directory/account_directory.h"
#include "admin/internal/rows.h"
#include "config/schema.h"
#include "config/table.h"
#include "config/settings.h"
#include "crypto/digest.h"
#include "engine_control/system_messages.h"
#include "foundation/format.h"
#include "foundation/json.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"
#include "sip/registrar/control/accounts.h"
#include "web/server/first_login.h"
#include "web/server/responses.h"
#include "web/server/sessions.h"

namespace vantrel {

namespace {

str const json_type("application/json");

// The limits of a domain, in the order of the answer.
char const* const limit_columns[] = {
    "max_extensions", "max_attendants", "max_callingcards", "max_hunts",
    "max_hoots",      "max_srvflags",   "max_ivrnodes",     "max_acds",
    "max_conferences", "max_colines",   "max_calls",        "max_regs"};

using admin_internal::decimal;
using admin_internal::lowest_row;
using admin_internal::lowest_row2;

std::set<int> rows_where(table const& t, char const* column, str const& value) {
  return t.search(str(column), value, std::numeric_limits<int>::max(), 0, false);
}

void answer_ok(http_request& connection, str const& body) {
  send_status_response(connection, 200, str("Ok"), json_type, body);
}
void answer_not_found(http_request& connection) {
  send_status_response(connection, 404, str("notfound"), str(), str());
}
void answer_forbidden(http_request& connection) {
  send_status_response(connection, 403, str("Permission Denied"), str(), str());
}
// A request refused as a whole: nothing of it was applied.
void answer_refused(http_request& connection, str const& reason) {
  log_line_domain(log_webserver, 3, connection.domain,
                  str_format("REST: Request refused: %s", str::arg_str(reason)));
  send_status_response(connection, 400, str("Bad Request"), json_type,
                       str_format("{\"error\":%j}", str::arg_str(reason)));
}

// Why the body cannot be acted on as one JSON value; empty when it can.
str body_refusal(str const& body) {
  str const why = json_syntax_error(body);
  return why.empty() ? why : str("The body is not one whole JSON value: ") + why;
}

// A change that did not reach the disk (a full disk): 500 with the reason
// in the body, never the 200 of a change made. The change stays in memory
// and is written when it can be (a retry every 15 s, and at a stop).
void answer_not_written(http_request& connection) {
  log_line_domain(log_webserver, 2, connection.domain,
                  str("REST: The change could not be written to disk"));
  send_status_response(connection, 500, str("Internal Server Error"), json_type,
                       str("{\"error\":\"The change could not be written to disk\"}"));
}

void unsupported_method(http_request& connection) {
  log_line_domain(log_webserver, 4, connection.domain, str("REST: Unsupported call for domain admins"));
  answer_not_found(connection);
}

str domain_config_json(int domain) {
  str admins;
  for (int row : rows_where(tables::admins, "domain", decimal(domain))) {
    if (!admins.empty()) admins += ",";
    admins += str_format("{\"name\":%j,\"email\":%j,\"phone\":%j}",
                         str::arg_str(tables::admins.get(row, "name")),
                         str::arg_str(tables::admins.get(row, "email")),
                         str::arg_str(tables::admins.get(row, "phone")));
  }
  str aliases;
  for (int row : rows_where(tables::domain_alias, "domain", decimal(domain))) {
    if (!aliases.empty()) aliases += ",";
    aliases += str_format("%j", str::arg_str(tables::domain_alias.get(row, "name")));
  }
  str limits;
  for (char const* column : limit_columns) {
    limits += str_format(",%j:%j", str::arg_str(str(column)),
                         str::arg_str(tables::domains.get(domain, column)));
  }
  return str_format("{\"data\":{\"primary\":%j,\"alias\":[%s],\"admins\":[%s]%s}}",
                    str::arg_str(get_domain_name(domain)), str::arg_str(aliases),
                    str::arg_str(admins), str::arg_str(limits));
}

void write_admin(int row, json const& entry, bool with_password) {
  if (with_password) tables::admins.set(row, "password", entry.get_member_string(str("password")));
  tables::admins.set(row, "phone", entry.get_member_string(str("phone")));
  tables::admins.set(row, "email", entry.get_member_string(str("email")));
  tables::admins.write_row(row, false);
}

// The domain's administrators become those the array names: known names
// are updated (their password only when given), new names need a secure
// password, names left out are deleted.
void put_admins(int domain, json const& list) {
  str const domain_text = decimal(domain);
  std::set<str> left;
  for (int row : rows_where(tables::admins, "domain", domain_text)) {
    left.insert(tables::admins.get(row, "name"));
  }
  std::set<str> const before = left;
  for (json const& entry : list.get_array()) {
    str const name = entry.get_member_string(str("name"));
    if (entry.get_type() != json::type_object || name.empty()) continue;
    bool const with_password = entry.has_string(str("password")) != 0;
    int const row = lowest_row2(tables::admins, str("domain"), domain_text, str("name"), name);
    if (left.count(name) || (row != 0 && !before.count(name))) {
      // Known, or made by an earlier entry of this array.
      write_admin(row, entry, with_password);
      left.erase(name);
    } else if (row == 0 && with_password &&
               is_secure_password(entry.get_member_string(str("password")))) {
      int const created = tables::admins.create_row(false);
      if (created == 0) continue;
      tables::admins.set(created, "domain", domain_text);
      tables::admins.set(created, "name", name);
      write_admin(created, entry, true);
    }
  }
  for (str const& name : left) tables::admins.delete_rows2(str("domain"), domain_text, str("name"), name);
}

// The entries of a list of names, lower-cased (other types as empty).
std::vector<str> alias_entries(json const& list) {
  std::vector<str> names;
  for (json const& entry : list.get_array()) {
    names.push_back(entry.get_type() == json::type_string ? entry.get_string().to_lower() : str());
  }
  return names;
}

bool alias_entry_valid(int domain, str const& name) {
  return is_valid_domain_name(name) && alias_available_for_domain(domain, name);
}

// Why a domain change cannot be made; empty when it can. A list of names
// that takes effect must hold the primary name (the one the request names,
// else the domain's): the domain is found by it.
str domain_change_refusal(int domain, json const& data) {
  if (!data.has_array(str("alias"))) return str();
  std::vector<str> const names = alias_entries(data.get_member_array(str("alias")));
  bool any = false;
  for (str const& name : names) any = any || alias_entry_valid(domain, name);
  if (!any) return str();  // no valid entry: the names stay as they are
  str const primary = data.has_string(str("primary"))
                          ? data.get_member_string(str("primary")).to_lower()
                          : tables::domains.get(domain, "name");
  for (str const& name : names) {
    if (name == primary && alias_entry_valid(domain, name)) return str();
  }
  return str_format("alias: the list must hold the primary name %s", str::arg_str(primary));
}

// The domain's names become the valid entries of the array, when there is
// at least one (domain_change_refusal has seen the primary name among
// them); 1 when they changed.
bool put_aliases(int domain, json const& list) {
  std::vector<str> const names = alias_entries(list);
  int valid = 0;
  for (str const& name : names) valid += alias_entry_valid(domain, name);
  if (valid == 0) return false;
  str const domain_text = decimal(domain);
  for (int row : rows_where(tables::domain_alias, "domain", domain_text)) {
    tables::domain_alias.delete_row(row);
  }
  for (str const& name : names) {
    if (!is_valid_domain_name(name) || !alias_available_for_domain(0, name)) continue;
    int const row = tables::domain_alias.create_row(false);
    if (row == 0) continue;
    tables::domain_alias.set(row, "domain", domain_text);
    tables::domain_alias.set(row, "name", name, true);
  }
  return true;
}

bool put_primary(int domain, str const& wanted) {
  str const name = wanted.to_lower();
  int const row = lowest_row(tables::domain_alias, str("name"), name);
  if (row == 0 || tables::domain_alias.get(row, "domain").to_int() != domain) return false;
  if (tables::domains.get(domain, "name") == name) return false;
  tables::domains.set(domain, "name", name);
  return true;
}

void put_domain_config(int domain, json const& document) {
  bool names_changed = false;
  {
    // The domain's rows land on disk together or not at all.
    row_batch batch;
    json const& data = document.get_member_object(str("data"));
    for (char const* column : limit_columns) {
      if (data.has_string(str(column))) {
        tables::domains.set(domain, column, data.get_member_string(str(column)));
      }
    }
    if (data.has_array(str("admins"))) put_admins(domain, data.get_member_array(str("admins")));
    if (data.has_array(str("alias"))) {
      names_changed = put_aliases(domain, data.get_member_array(str("alias")));
    }
    if (data.has_string(str("primary"))) {
      names_changed = put_primary(domain, data.get_member_string(str("primary"))) || names_changed;
    }
    tables::domains.write_row(domain, true);
  }
  if (names_changed) {
    // The engine matches requests to domains by their names, and every
    // trunk of the domain carries them.
    post_replicate_domains();
    push_domain_trunks(domain);
  }
}

str system_config_json() {
  str out("{");
  for (int index = 0; index < setting_count; index++) {
    str const name = setting_name(index);
    if (name.empty() || is_secret_setting(name)) continue;
    if (out.length() > 1) out += ",";
    out += str_format("%j:%j", str::arg_str(name), str::arg_str(ctrl_read_registry(index)));
  }
  out += "}";
  return out;
}

bool is_md5_hex(str const& text) {
  if (text.length() != 32) return false;
  for (char c : text.view()) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// Why a settings change cannot be made; empty when it can. The settings the
// log-in compares take only what can still open it: a slip there would lock
// the administrator out.
str system_change_refusal(json const& document) {
  for (auto const& [key, value] : document.get_map()) {
    int const index = setting_index(key);
    bool const text = value.get_type() == json::type_string;
    if (index == setting::pw_user && (!text || value.get_string().empty())) {
      return str("pw_user: a non-empty string is needed");
    }
    if (index == setting::pw_pass && (!text || !is_md5_hex(value.get_string()))) {
      return str("pw_pass: the MD5 of the password is needed, as 32 hexadecimal digits");
    }
  }
  return str();
}

void put_system_config(json const& document) {
  for (auto const& [key, value] : document.get_map()) {
    int const index = setting_index(key);
    if (index >= setting_count) continue;
    if (index == setting::random) {
      // A new key would leave every encrypted column unreadable.
      log_line(log_webserver, 3, str("REST: The key of the encrypted columns is not changed"));
      continue;
    }
    if (index == setting::pw_pass) {
      // Refused above unless it is the MD5 of a password (32 hexadecimal
      // digits): stored as given, never empty.
      ctrl_write_setting(index, value.get_string());
      first_password_set();
      continue;
    }
    ctrl_write_setting(index, value.get_type() == json::type_string ? value.get_string() : str());
  }
  save_config();
}

}  // namespace

bool rest_session_is_admin(http_request const& connection) { return session_is_admin(connection); }

bool alias_available_for_domain(int domain, str const& name) {
  int const row = lowest_row(tables::domain_alias, str("name"), name);
  return row == 0 || tables::domain_alias.get(row, "domain").to_int() == domain;
}

void rest_domain_config(http_request& connection, int domain, str const& method, str const& body) {
  if (!rest_session_is_admin(connection)) {
    answer_forbidden(connection);
  } else if (method == "GET") {
    answer_ok(connection, domain_config_json(domain));
  } else if (method == "PUT") {
    str refusal = body_refusal(body);
    json const document(refusal.empty() ? body : str());
    if (refusal.empty()) refusal = domain_change_refusal(domain, document.get_member_object(str("data")));
    if (!refusal.empty()) {
      answer_refused(connection, refusal);
      return;
    }
    int const failures = config_write_failures();
    put_domain_config(domain, document);
    if (config_write_failures() != failures)
      answer_not_written(connection);
    else
      answer_ok(connection, str("{}"));
  } else {
    unsupported_method(connection);
  }
}

void rest_system_config(http_request& connection, str const& method, str const& body) {
  if (!rest_session_is_admin(connection)) {
    answer_forbidden(connection);
  } else if (method == "GET") {
    answer_ok(connection, system_config_json());
  } else if (method == "PUT") {
    str refusal = body_refusal(body);
    json const document(refusal.empty() ? body : str());
    if (refusal.empty()) refusal = system_change_refusal(document);
    if (!refusal.empty()) {
      answer_refused(connection, refusal);
      return;
    }
    int const failures = config_write_failures();
    put_system_config(document);
    if (config_write_failures() != failures)
      answer_not_written(connection);
    else
      answer_ok(connection, str("{}"));
  } else {
    unsupported_method(connection);
  }
}

void handle_rest_request(http_request& connection, str const& method, str const& file,
                         str const& body) {
  std::vector<str> parts;
  for (str const& part : split_list(file, '/')) parts.push_back(part.to_lower());
  if (parts.empty() || parts[0] != "rest") {
    answer_not_found(connection);
    return;
  }
  if (parts.size() >= 3 && parts[1] == "domain") {
    int domain = 0;
    if (parts[2] == "self") {
      domain = connection.domain;
    } else if (method == "PUT") {
      // A change must name the domain itself: a mistyped name would
      // otherwise change the default domain.
      domain = domain_of_alias_name(parts[2]);
    } else {
      domain = find_domain(parts[2]);
    }
    if (!tables::domains.has_row(domain) || parts.size() < 4 || parts[3] != "config") {
      answer_not_found(connection);
      return;
    }
    rest_domain_config(connection, domain, method, body);
  } else if (parts.size() >= 3 && parts[1] == "system" && parts[2] == "config") {
    rest_system_config(connection, method, body);
  } else {
    answer_not_found(connection);
  }
}

}  // namespace vantrel
