// Sessions: the map, expiry, the shared default session, rights and the
// request-parameter helpers.
#include "web/server/sessions.h"

#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "crypto/digest.h"
#include "foundation/encoding.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/random.h"
#include "foundation/text_helpers.h"
#include "server/hooks.h"
#include "sip/message/quoting.h"
#include "sip/registrar/control/accounts.h"
#include "web/server/text_helpers.h"

namespace vantrel {

std::map<str, session> sessions;

str session_variable(session const& s, str const& name) {
  auto const it = s.variables.find(name);
  return it == s.variables.end() ? str() : it->second;
}

str parameter_value(std::map<str, str> const& parameters, str const& name) {
  auto const it = parameters.find(name);
  return it == parameters.end() ? str() : it->second;
}

namespace {

// The setting `session_timeout` in seconds; 3600 for 0, less or no number.
int session_timeout_seconds() {
  int const seconds = ctrl_read_registry(setting::session_timeout).to_int();
  return seconds > 0 ? seconds : 3600;
}

void arm_expiry(session& s, str const& id, int seconds) {
  s.expiry_timer.callback(ctrl_timeout_queue, sec_to_ns(seconds),
                          callback_argument(remove_session, id));
}

// Before a log-in session is stored under `id`: ends the oldest log-in
// sessions until there is room for one more (the one under `id` is replaced
// and not counted).
void end_oldest_login_sessions(str const& id) {
  int count = 0;
  for (auto const& [key, s] : sessions) count += s.type == session::login && key != id;
  while (count >= max_login_sessions) {
    str oldest;
    uint64_t order = UINT64_MAX;
    for (auto const& [key, s] : sessions) {
      if (s.type == session::login && key != id && s.stored_as < order) {
        order = s.stored_as;
        oldest = key;
      }
    }
    if (oldest.empty()) return;
    remove_session(oldest);
    count--;
  }
}

// The shared rule of the three administration switches.
bool administration_allowed(http_request const& connection, int switch_setting) {
  if (ctrl_read_registry(switch_setting) != "false") return true;
  return session_is_admin(connection);
}

}  // namespace

str new_session_id() { return random_string(session_id_length); }

str session_tag(str const& id) { return bytes_to_hex(sha1_raw(id).leftstr(4), 0); }

str session_id_of_cookie(str const& cookie_header) {
  str const value =
      get_list_parameter(cookie_header, str("session"), ';').trim(str(" \t\r\n"));
  int const dash = value.find("-");
  return dash < 0 ? value : value.leftstr(dash);
}

int session_exists(str const& id) { return sessions.count(id) ? 1 : 0; }

int session_count() { return static_cast<int>(sessions.size()); }

session& get_session(str const& id) {
  auto const it = sessions.find(id);
  if (it != sessions.end()) return it->second;
  // Never destroyed: requests may use it until the process ends.
  static session* const shared = new session;
  return *shared;
}

session& get_session(http_request const& connection) { return get_session(connection.session_id); }

str session_cookie_text(http_request const& connection, str const& value, int max_age) {
  str text = str("session=") + value + "; Path=/; HttpOnly; SameSite=Lax";
  if (connection.secure) text += "; Secure";
  if (max_age >= 0) text += str_format("; Max-Age=%d", str::arg_int(max_age));
  return text;
}

void set_session_timeout(str const& id) {
  auto const it = sessions.find(id);
  if (it == sessions.end()) return;
  int seconds = session_timeout_seconds();
  if (it->second.min_timeout > seconds) seconds = it->second.min_timeout;
  arm_expiry(it->second, id, seconds);
}

void set_session_timeout(http_request const& connection) {
  set_session_timeout(connection.session_id);
}

void store_session(http_request& connection, session const& s, str const& id) {
  static uint64_t stored_count = 0;  // guarded by ctrl_run_mutex
  int seconds = session_timeout_seconds();
  if (s.type == session::login) {
    if (seconds > login_session_seconds) seconds = login_session_seconds;
    end_oldest_login_sessions(id);
  }
  session& stored = sessions[id];
  stored = s;
  stored.stored_as = ++stored_count;
  pick_web_language(ctrl_read_registry(setting::languages_web), session_variable(stored, "lang"),
                    stored.variables[str("langsel")]);
  arm_expiry(stored, id, seconds);
  connection.session_id = id;
}

void remove_session(str const& id) {
  auto const it = sessions.find(id);
  int const domain = it == sessions.end() ? 0 : session_variable(it->second, "domain").to_int();
  log_line_domain(log_webserver, 8, domain,
                  str_format("Remove http session %s", str::arg_str(session_tag(id))));
  if (it != sessions.end()) sessions.erase(it);
}

int is_selected_language(str const& id, str const& language) {
  auto const it = sessions.find(id);
  str const used = it == sessions.end() ? str() : session_variable(it->second, "langsel");
  if (used.empty()) return language == "en" ? 1 : 0;
  return used == language ? 1 : 0;
}

str login_address(str const& name, str const& host) {
  if (name.empty() || name.find("@") >= 0) return name;
  if (name.length() > 5) {
    for (int domain = tables::domains.first_id(); domain != 0;
         domain = tables::domains.next_id(domain)) {
      str const number = clean_phone_number(domain, name);
      if (number.empty() || number[0] != '+') continue;
      int const account = call_hook(accounts_hook, &accounts_hooks::find_account, domain, number);
      if (account != 0) return get_user_address(account);
    }
  }
  return name + "@" + host;
}

int account_of_address(str const& address) {
  int const at = address.find("@");
  if (at <= 0 || at + 1 >= address.length()) return 0;
  int const domain = call_hook(accounts_hook, &accounts_hooks::find_domain, address.midstr(at + 1));
  if (domain == 0) return 0;
  return call_hook(accounts_hook, &accounts_hooks::find_account, domain, address.leftstr(at));
}

str account_column_var(session const& s, str const& reference) {
  int const first = reference.find(":");
  str const table_name = first < 0 ? reference : reference.leftstr(first);
  str const after = first < 0 ? str() : reference.midstr(first + 1);
  int const second = after.find(":");
  str const column = second < 0 ? after : after.leftstr(second);
  str const name = second < 0 ? str() : after.midstr(second + 1);

  str table_of_row = table_name;
  int row = 0;
  if (name.empty()) {
    int const account = session_variable(s, "id").to_int();
    if (account == 0) return str();
    row = tables::users.get(account, "id").to_int();
    table_of_row = tables::users.get(account, "type");
  } else {
    row = session_variable(s, name).to_int();
  }
  if (row <= 0 || !table_by_name_quiet(table_of_row)) return str();
  table const& t = table_by_name(table_of_row);
  if (t.is_encrypted(column)) return str();
  // A row named by a variable: only one the session may see.
  if (!name.empty() && !session_may_read_row(s, t, row)) return str();
  return t.get(row, column);
}

int parameter_given(std::map<str, str> const& parameters, str const& name) {
  auto const it = parameters.find(name);
  return it != parameters.end() && !it->second.empty() ? 1 : 0;
}

int button_given(std::map<str, str> const& parameters, str const& name) {
  return parameter_given(parameters, name) || parameter_given(parameters, name + ".x") ? 1 : 0;
}

void session_page_hook(session&) {}

str session_type_name(int type) {
  static char const* const names[] = {"administrator", "admin", "domain", "user", "login"};
  return str(type >= 0 && type <= 4 ? names[type] : "unknown");
}

str session_type_name(session const& s) { return session_type_name(s.type); }

bool session_is_admin(http_request const& connection) {
  auto const it = sessions.find(connection.session_id);
  return it != sessions.end() && session::is_admin(it->second.type);
}

bool session_is_admin_or_domain(http_request const& connection) {
  auto const it = sessions.find(connection.session_id);
  return it != sessions.end() &&
         (session::is_admin(it->second.type) || it->second.type == session::domain);
}

bool dom_admin_access_allowed(http_request const& connection) {
  return administration_allowed(connection, setting::ac_dom_admin);
}

bool dialplan_admin_access_allowed(http_request const& connection) {
  return administration_allowed(connection, setting::dp_dom_admin);
}

bool trunk_admin_access_allowed(http_request const& connection) {
  return administration_allowed(connection, setting::trunk_dom_admin);
}

bool session_may_read_row(session const& s, table const& t, int row) {
  if (session::is_admin(s.type)) return true;
  if (s.type != session::domain && s.type != session::user) return false;
  int const domain = session_variable(s, "domain").to_int();
  if (domain == 0 || row <= 0) return false;
  str const name = t.get_name();
  int row_domain = -1;  // -1: no domain known
  int owner = 0;        // the account the row belongs to
  if (name == "domains") {
    row_domain = row;
  } else if (name == "users") {
    row_domain = get_user_domain(row);
    owner = row;
  } else if (t.has_column(str("domain"))) {
    str const text = t.get(row, "domain");
    row_domain = text.empty() ? 0 : text.to_int();
    if (t.has_column(str("user"))) owner = t.get(row, "user").to_int();
  } else {
    // A row of an account type's table belongs to that account.
    int const account = tables::users.find2(str("type"), name, str("id"),
                                            str_format("%d", str::arg_int(row)));
    if (account != 0) {
      row_domain = get_user_domain(account);
      owner = account;
    }
  }
  if (row_domain < 0) return false;
  if (s.type == session::domain) return row_domain == domain || (row_domain == 0 && name != "users");
  int const own = session_variable(s, "id").to_int();
  // A row of the user's domain that names no user is the domain's, shared
  // with its users (an entry of the domain's address book).
  bool const shared = owner == 0 && row_domain == domain && name != "users" &&
                      t.has_column(str("user"));
  return (owner != 0 && owner == own) || shared || (name == "domains" && row == domain);
}

bool session_admin_of_domain(session const& s, int domain) {
  if (session::is_admin(s.type)) return true;
  return s.type == session::domain && domain != 0 && session_variable(s, "domain").to_int() == domain;
}

}  // namespace vantrel
