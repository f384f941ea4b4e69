// Log-in, log-out, the restore of a remembered session, the one-shot
// administrator post and pages fetched with Basic credentials.
#include "web/server/login.h"

#include <set>

#include "config/backup.h"
#include "config/branding.h"
#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "crypto/digest.h"
#include "foundation/address.h"
#include "foundation/format.h"
#include "foundation/framing.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"
#include "foundation/timeout.h"
#include "foundation/timestamp.h"
#include "net/address_list.h"
#include "routing/records/activity.h"
#include "server/hooks.h"
#include "sip/message/quoting.h"
#include "sip/registrar/control/accounts.h"
#include "web/server/dispatcher.h"
#include "web/server/first_login.h"
#include "web/server/hooks.h"
#include "web/server/recording_control.h"
#include "web/server/remembered_logins.h"
#include "web/server/responses.h"
#include "web/server/sessions.h"
#include "web/server/web_auth.h"

namespace vantrel {

namespace {

// The start pages of the session types.
char const admin_start_page[] = "reg_index.htm";
char const domain_start_page[] = "dom_index.htm";
char const user_start_page[] = "usr_index.htm";

// Rights over other users' calls: a user or a phone's provisioning
// credentials must not grant them to themselves through a page fetched
// with Basic credentials.
char const* const permission_settings[] = {"disturb", "pcall", "picom", "pcc",    "playrec",
                                           "predir",  "barge", "teach", "listen", "cleanup"};

str variable_of(session const& s, char const* name) {
  auto const it = s.variables.find(str(name));
  return it == s.variables.end() ? str() : it->second;
}

str peer_address(http_request const& connection) {
  return ip_adr_to_str(connection.connection.get_peer().adr, 0);
}

// The request's Host up to its first ":".
str host_name(str const& request) {
  return request_header(message_header(request), str("Host")).word(0, ':');
}

str number(int n) { return str_format("%d", str::arg_int(n)); }

void report_authentication(http_request const& connection, bool success) {
  authentication_result(rtimestamp::now(), connection.connection.get_peer().adr, success, 0,
                        str("http"), str());
}

void serve_file(http_request& connection, str const& name, str const& if_modified_since) {
  call_hook(web_templates_hook, &web_templates_hooks::serve_web_file, connection, name,
            if_modified_since, 0, 0);
}

str system_language() {
  return call_hook(web_provisioning_hook, &web_provisioning_hooks::system_web_language);
}
str domain_language(int domain) {
  return call_hook(web_provisioning_hook, &web_provisioning_hooks::domain_web_language, domain);
}
str account_language(int account) {
  return call_hook(web_provisioning_hook, &web_provisioning_hooks::account_web_language, account);
}

// "langsel" by the session's "lang".
void select_language(session& s) {
  pick_web_language(ctrl_read_registry(setting::languages_web), variable_of(s, "lang"),
                    s.variables[str("langsel")]);
}

// A start page is followed only when it is a page of this server: a
// relative name without a scheme, not starting with "/" or "\" (which
// browsers read as another host) and without blanks or control bytes.
// Anything else gives the type's own start page.
str start_page(str const& link, char const* own) {
  if (link.empty() || link[0] == '/' || link[0] == '\\') return str(own);
  int const query = link.find("?");
  if ((query < 0 ? link : link.leftstr(query)).find(":") >= 0) return str(own);
  for (int i = 0; i < link.length(); i++) {
    if (link[i] <= 0x20 || link[i] == 0x7F) return str(own);
  }
  return link;
}

// The account an address names as a From or To value would.
int account_of_header(str const& address) {
  int account = 0;
  int domain = 0;
  str const uri = address.leftstr(4).equal_nocase("sip:") ? address : str("sip:") + address;
  if (!call_hook(accounts_hook, &accounts_hooks::find_account_by_header, uri, account, domain)) {
    return 0;
  }
  return account;
}

bool is_extension_account(int account) {
  return account != 0 && call_hook(accounts_hook, &accounts_hooks::is_extension, account) != 0;
}

str web_password(int account) {
  return call_hook(accounts_hook, &accounts_hooks::get_extension_value, account, str("web_pass"));
}

// The domain administrator an address names: its `admins` row, with the
// domain the address's host stands for; 0 when there is none.
int domain_admin_row(str const& address, int& domain) {
  int const at = address.find("@");
  domain = call_hook(accounts_hook, &accounts_hooks::find_domain,
                     at < 0 ? str() : address.midstr(at + 1));
  if (domain == 0) return 0;
  return tables::admins.find2(str("name"), at < 0 ? address : address.leftstr(at), str("domain"),
                              number(domain));
}

// The session of an account user.
void make_user_session(session& s, int account) {
  s.type = session::user;
  s.variables[str("id")] = number(account);
  s.variables[str("name")] = number(account);
  s.variables[str("domain")] = number(get_user_domain(account));
  s.variables[str("ext")] = tables::users.get(account, "id");
}

// The system administrator of the settings: a stored password is the MD5
// of the password; while none is stored, the empty password from this
// machine or the one-time password (first_login.h).
bool system_admin_password(http_request const& connection, str const& request,
                           str const& password) {
  str const stored = ctrl_read_registry(setting::pw_pass);
  if (stored.empty()) {
    return first_login_password_opens(connection, message_header(request), password);
  }
  return stored == md5_hex(password);
}

// Pages a browser may fetch before it logs in: what the log-in page names
// with "allow" (its style sheet and script), as last served.
std::set<str> login_page_allowed;

// The log-in being made: what a remembered log-in binds to.
struct login_made {
  remembered_login who;
  str kind;  // the cookie's kind: "administrator", "admin", "domain", "user"
};

// A failed log-in, whoever it named (the system administrator, a global or
// domain administrator, an account, or nobody): "wrong_password", the log
// line, one failure for the address black list, and the answer held back.
// A form without a name and a password is no attempt.
void failed_login(http_request& connection, session& s, str const& name, str const& password,
                  str const& why) {
  if (name.empty() && password.empty()) return;
  s.variables[str("wrong_password")] = "true";
  log_line(log_webserver, 3,
           why.empty() ? str_format("Login attempt with wrong password from IP address %s",
                                    str::arg_str(peer_address(connection)))
                       : why);
  report_authentication(connection, false);
  slowdown(connection, failed_login_hold_back);
}

// The log-in form of a log-in session (steps 2 to 7); the page to send the
// browser to when the session is logged in afterwards.
str check_login_form(http_request& connection, str const& request, session& s, str& name,
                     login_made& made, str const& tag) {
  str const password = parameter_value(connection.parameters, str("login_password"));
  str const lang = parameter_value(connection.parameters, str("lang"));
  str const extension = parameter_value(connection.parameters, str("login_extension"));
  name = parameter_value(connection.parameters, str("login_account"));
  str const peer = peer_address(connection);

  // A number of the North American plan with the extension that answers
  // it: the domain whose alias "+1" and those ten digits is.
  if (!extension.empty()) {
    str digits;
    for (int i = 0; i < name.length(); i++) {
      if (name[i] >= '0' && name[i] <= '9') digits += name[i];
    }
    int const alias = tables::user_alias.find(str("name"), str("+1") + digits);
    int const account = alias == 0 ? 0 : tables::user_alias.get(alias, "user").to_int();
    if (account != 0 && tables::users.has_row(account) &&
        tables::users.get(account, "disabled") != "true") {
      name = extension + "@" + get_domain_name(get_user_domain(account));
    }
  }
  // The password itself stays out of the page variables.
  if (!parameter_value(connection.parameters, str("login")).empty()) {
    s.variables[str("login_account")] = parameter_value(connection.parameters, str("login_account"));
    s.variables[str("login_name")] = name;
    s.variables[str("reg_link")] = start_page(parameter_value(connection.parameters, str("reg_link")), admin_start_page);
    s.variables[str("dom_link")] = start_page(parameter_value(connection.parameters, str("dom_link")), domain_start_page);
    s.variables[str("usr_link")] = start_page(parameter_value(connection.parameters, str("usr_link")), user_start_page);
  }
  s.variables[str("reg_prefix")] = "reg_";
  s.variables[str("dom_prefix")] = "dom_";
  s.variables[str("usr_prefix")] = "usr_";

  if (!name.empty() && ctrl_read_registry(setting::pw_user) == name &&
      system_admin_password(connection, request, password)) {
    bool const without_password = ctrl_read_registry(setting::pw_pass).empty();
    str const link = call_hook(web_templates_hook, &web_templates_hooks::admin_login_finish,
                               connection, s, lang, 0);
    syslog_notice(str_format("Administrator logged in from %s (session=%s)", str::arg_str(peer),
                             str::arg_str(tag)));
    log_line(log_webserver, 0,
             str_format("Administrator logged in from IP address %s, session %s",
                        str::arg_str(peer), str::arg_str(tag)));
    s.variables[str("ip")] = peer;
    made.who.type = session::administrator;
    made.who.name = name;
    made.kind = "administrator";
    // Without a password the first page sets one.
    if (without_password) return str(first_password_page);
    return start_page(link, admin_start_page);
  }

  // A global administrator: a row without a password opens nothing.
  int const global = name.empty() ? 0 : tables::admins.find2(str("name"), name, str("domain"), str());
  str const global_password = tables::admins.get(global, "password");
  if (global != 0 && !global_password.empty() && global_password == password) {
    str const link = call_hook(web_templates_hook, &web_templates_hooks::admin_login_finish,
                               connection, s, lang, 1);
    str const text = str_format("Administrator %s logged in from %s (session=%s)",
                                str::arg_str(name), str::arg_str(peer), str::arg_str(tag));
    syslog_notice(text);
    log_line(log_webserver, 0, text);
    s.variables[str("ip")] = peer;
    made.who.type = session::admin;
    made.who.name = name;
    made.who.admin_row = global;
    made.kind = "admin";
    return start_page(link, admin_start_page);
  }

  str const address = login_address(name, host_name(request));
  int domain = 0;
  int const row = domain_admin_row(address, domain);
  if (row == 0) {
    // An account user with the extension's web password.
    int const account = account_of_header(address);
    str const stored = is_extension_account(account) ? web_password(account) : str();
    if (stored.empty() || stored != password) {
      failed_login(connection, s, name, password, str());
      return str();
    }
    report_authentication(connection, true);
    make_user_session(s, account);
    s.variables[str("admin")] = "";
    s.variables[str("lang")] = lang.empty() ? account_language(account) : lang;
    select_language(s);
    s.variables[str("location")] = tables::users.get(account, "location");
    touch_last_call(account);
    made.who.type = session::user;
    made.who.name = name;
    made.who.account = account;
    made.who.domain = get_user_domain(account);
    made.kind = "user";
    return str(user_start_page);
  }

  str const stored = tables::admins.get(row, "password");
  int const admin_domain = tables::admins.get(row, "domain").to_int();
  if (stored.empty() || stored != password) {
    failed_login(connection, s, name, password, str());
  } else if (!tables::domains.has_row(admin_domain)) {
    failed_login(connection, s, name, password,
                 str_format("Login attempt for %s on domain that does not exist",
                            str::arg_str(address)));
  } else {
    report_authentication(connection, true);
    s.type = session::domain;
    s.variables[str("lang")] = lang.empty() ? domain_language(admin_domain) : lang;
    s.variables[str("domain")] = number(admin_domain);
    s.variables[str("ip")] = peer;
    select_language(s);
    made.who.type = session::domain;
    made.who.name = name;
    made.who.admin_row = row;
    made.who.domain = admin_domain;
    made.kind = "domain";
    return start_page(variable_of(s, "dom_link"), domain_start_page);
  }
  return str();
}

// The parts of a remembered log-in's cookie "id-name-kind-secret". The
// name may hold "-" itself: the kind and the secret are the last two parts.
struct remembered_cookie_parts {
  str id;
  str name;
  str kind;
  str secret;
};

remembered_cookie_parts remembered_cookie(str const& request) {
  remembered_cookie_parts r;
  str const value = get_list_parameter(request_header(message_header(request), str("Cookie")),
                                       str("session"), ';')
                        .trim(str(" \t\r\n"));
  int const first = value.find("-");
  if (first < 0) return r;
  r.id = value.leftstr(first);
  str const rest = value.midstr(first + 1);
  int const last = rest.rfind("-");
  if (last < 0) return r;
  r.secret = rest.midstr(last + 1);
  str const front = rest.leftstr(last);
  int const kind_start = front.rfind("-");
  if (kind_start < 0) return r;
  r.name = front.leftstr(kind_start);
  r.kind = front.midstr(kind_start + 1);
  return r;
}

// The cookie of a session: its id alone, or with a remembered log-in's
// name, kind and secret (kept for `remember_seconds`).
str session_cookie_value(str const& id, login_made const& made, str const& secret) {
  if (secret.empty()) return id;
  return id + "-" + url_encode(made.who.name) + "-" + made.kind + "-" + secret;
}

int remember_seconds() {
  int const seconds = ctrl_read_registry(setting::cookie_duration).to_int();
  return seconds > 0 ? seconds : 0;
}

// The session logged in under `id` moves to a new id of its own, which the
// browser gets in its cookie: an id that was known before the log-in (one
// the browser was handed, or chose) never becomes a logged-in session.
void move_to_new_id(http_request& connection, str const& id, str const& fresh,
                    login_made const& made, bool remember) {
  session moved = sessions[id];
  moved.expiry_timer = timeout();
  sessions.erase(id);
  str secret;
  if (remember) {
    moved.min_timeout = remember_seconds();
    secret = remember_login(made.who, remember_seconds());
  }
  moved.remember_secret = secret;
  store_session(connection, moved, fresh);
  // A log-in starts a new period, the remembered one if asked for.
  set_session_timeout(fresh);
  connection.set_cookies.push_back(session_cookie_text(
      connection, session_cookie_value(fresh, made, secret), secret.empty() ? -1 : remember_seconds()));
}

// The log-in step on the session under the connection's id (stored, or
// made for this request alone).
void login_step(http_request& connection, str const& request, str const& path) {
  str const id = connection.session_id;
  auto const found = sessions.find(id);
  if (found == sessions.end()) return;
  session& s = found->second;

  for (str const& page : split_list(variable_of(s, "allow"), ' ')) {
    if (page == path) {
      serve_file(connection, path, if_modified_since(message_header(request)));
      connection.session_id.clear();
      return;
    }
  }

  str name;
  login_made made;
  // The id the session has once it is logged in (the logs name it).
  str const fresh = new_session_id();
  str const page = check_login_form(connection, request, s, name, made, session_tag(fresh));

  if (!session_exists(id)) {
    log_line(log_webserver, 5, str("Session expired during waiting"));
    connection.session_id.clear();
    return;
  }
  if (s.type == session::login) {
    if (!name.empty()) s.variables[str("wrong_password")] = "true";
    serve_file(connection, str("login.htm"), str());
    // What the page allows before a log-in (its style sheet and script).
    login_page_allowed.clear();
    for (str const& allowed : split_list(variable_of(sessions[id], "allow"), ' ')) {
      if (!allowed.empty()) login_page_allowed.insert(allowed);
    }
  } else {
    bool const remember = parameter_value(connection.parameters, str("login_cookie")) == "true";
    move_to_new_id(connection, id, fresh, made, remember);
    send_redirect(connection, page);
  }
  connection.session_id.clear();
}

}  // namespace

bool login_page_allows(str const& path) { return login_page_allowed.count(path) != 0; }

void login_page_without_session(http_request& connection, str const& request, str const& path) {
  // A session for this request alone: none is stored before a log-in.
  session s;
  s.type = session::login;
  s.variables[str("lang")] = system_language();
  select_language(s);
  str const transient = new_session_id();
  sessions[transient] = s;
  connection.session_id = transient;
  login_step(connection, request, path);
  sessions.erase(transient);
  connection.session_id.clear();
}

void login_page_with_session(http_request& connection, str const& request, str const& path) {
  session& s = get_session(connection.session_id);
  s.type = session::login;
  for (auto it = s.variables.begin(); it != s.variables.end();) {
    if (it->first == "langsel" || it->first == "wrong_password") {
      ++it;
    } else {
      it = s.variables.erase(it);
    }
  }
  login_session_request(connection, request, path);
}

void login_session_request(http_request& connection, str const& request, str const& path) {
  login_step(connection, request, path);
}

void logout_session(http_request& connection, str const& request) {
  str const id = connection.session_id;
  session& s = get_session(id);
  log_line(log_webserver, 7,
           str_format("Logging out %s session %s from IP address %s",
                      str::arg_str(session_type_name(s)), str::arg_str(session_tag(id)),
                      str::arg_str(peer_address(connection))));
  // A remembered log-in ends with it: the session's and the cookie's.
  forget_remembered_login(s.remember_secret);
  forget_remembered_login(remembered_cookie(request).secret);
  s.remember_secret.clear();
  s.variables.clear();
  s.last_parameters.clear();
  // Erased on the control timer queue, right after this request.
  s.expiry_timer.callback(ctrl_timeout_queue, 0, callback_argument(remove_session, id));
  connection.set_cookies.push_back(session_cookie_text(connection, str(), 0));
  send_redirect(connection, str("login.htm"));
  connection.session_id.clear();
}

void restore_session(http_request& connection, str const& request, str& path) {
  remembered_cookie_parts const cookie = remembered_cookie(request);
  if (cookie.kind.empty() || cookie.id != connection.session_id) return;

  remembered_login who;
  bool const known = remembered_login_of(cookie.secret, who);
  log_line_domain(log_webserver, 5, known ? who.domain : 0,
                  str_format("Restoring existing session %s", str::arg_str(session_tag(cookie.id))));
  if (!known) {
    log_line(log_webserver, 5, str("Session could not be restored"));
    return;
  }

  report_authentication(connection, true);
  session s;
  login_made made;
  made.who = who;
  if (who.type == session::administrator || who.type == session::admin) {
    s.type = who.type == session::administrator ? session::administrator : session::admin;
    s.variables[str("lang")] = system_language();
    s.variables[str("admin")] = "true";
    s.variables[str("ip")] = peer_address(connection);
    made.kind = who.type == session::administrator ? "administrator" : "admin";
    path = admin_start_page;
  } else if (who.type == session::domain) {
    s.type = session::domain;
    s.variables[str("lang")] = domain_language(who.domain);
    s.variables[str("domain")] = number(who.domain);
    s.variables[str("ip")] = peer_address(connection);
    made.kind = "domain";
    path = domain_start_page;
  } else {
    touch_last_call(who.account);
    make_user_session(s, who.account);
    s.variables[str("lang")] = account_language(who.account);
    made.kind = "user";
    path = user_start_page;
  }
  s.variables[str("login_name")] = who.name;
  s.min_timeout = remember_seconds();
  s.remember_secret = cookie.secret;
  // Under an id of its own: the cookie's id was the browser's to choose.
  str const fresh = new_session_id();
  store_session(connection, s, fresh);
  set_session_timeout(fresh);
  connection.set_cookies.push_back(session_cookie_text(
      connection, session_cookie_value(fresh, made, cookie.secret), remember_seconds()));
}

void one_shot_admin_post(http_request& connection, str const&) {
  connection.close_requested = 1;
  str const user = ctrl_read_registry(setting::pw_user);
  str const stored = ctrl_read_registry(setting::pw_pass);
  str const file = parameter_value(connection.parameters, str("file"));
  if (user.empty() || stored.empty() || file.empty() || parameter_value(connection.parameters, str("user")) != user ||
      md5_hex(parameter_value(connection.parameters, str("pass"))) != stored) {
    send_error_page(connection, str("404 Not Found"),
                    str("Please use parameters \"user\", \"pass\" and \"file\" to provide credentals "
                        "and to specify which file to fetch"),
                    str());
    return;
  }
  report_authentication(connection, true);
  session s;
  s.type = session::administrator;
  s.variables[str("lang")] = system_language();
  s.variables[str("type")] = "admin";
  int const domain =
      call_hook(accounts_hook, &accounts_hooks::find_domain, parameter_value(connection.parameters, str("domain")));
  if (domain != 0) {
    s.variables[str("domain")] = number(domain);
    int const account = call_hook(accounts_hook, &accounts_hooks::find_account, domain,
                                  parameter_value(connection.parameters, str("account")));
    if (account != 0) {
      s.variables[str("id")] = number(account);
      s.variables[str("name")] = number(account);
      s.variables[str("ext")] = tables::users.get(account, "id");
    }
  }
  select_language(s);
  // For this one form command only: no expiry timer.
  str const id = new_session_id();
  sessions[id] = s;
  connection.session_id = id;
  call_hook(web_forms_hook, &web_forms_hooks::post_file, connection, file);
  sessions.erase(id);
  connection.session_id.clear();
}

void basic_credentials_page(http_request& connection, str const& request, str const& path) {
  str const head = message_header(request);
  str credentials = request_header(head, str("Authorization"));
  if (credentials.empty() && !parameter_value(connection.parameters, str("authorization")).empty()) {
    credentials = str("Basic ") + parameter_value(connection.parameters, str("authorization"));
  }
  int account = 0;
  int domain = 0;
  if (credentials.empty() || !check_web_auth(connection, request, credentials, account, domain)) {
    send_basic_challenge(connection, get_brand_text(setting::app_product));
    log_line(log_tftp, 8, str("No Auth: Challenge the sender"));
    return;
  }

  // A session for this one request only: no expiry timer.
  str const id = new_session_id();
  connection.session_id = id;
  touch_last_call(account);
  session& s = sessions[id];
  s = session();
  s.type = session::user;
  s.variables[str("lang")] = account_language(account);
  s.variables[str("id")] = number(account);
  select_language(s);
  str const uri = head.word(1, ' ');
  int start = 0;
  while (start < uri.length() && uri[start] == '/') start++;
  s.variables[str("filename")] = uri.midstr(start);
  s.variables[str("host")] = request_header(head, str("Host"));
  s.variables[str("scheme")] = connection.secure ? "https://" : "http://";
  s.variables[str("user")] = number(account);
  s.variables[str("domain")] = number(domain);
  s.variables[str("ext")] = tables::users.get(account, "id");
  s.last_parameters = connection.parameters;

  str const setting_name = parameter_value(connection.parameters, str("name"));
  if (!setting_name.empty()) {
    bool permission = false;
    for (char const* p : permission_settings) permission = permission || setting_name == p;
    if (permission) {
      log_line_domain(log_webserver, 3, domain,
                      str_format("Setting %s of account %s is not written from a page: it grants "
                                 "rights over other users' calls",
                                 str::arg_str(setting_name), str::arg_str(number(account))));
    } else {
      call_hook(accounts_hook, &accounts_hooks::set_account_setting, account, setting_name,
                parameter_value(connection.parameters, str("value")));
    }
  }
  str const rec = parameter_value(connection.parameters, str("rec"));
  if (!rec.empty()) record_control(account, rec);

  serve_file(connection, path, str());
  sessions.erase(id);
  connection.session_id.clear();
}

}  // namespace vantrel
