#pragma once
// Web and CTI sessions: the `session` record, the map `sessions` keyed by
// the 20-character id of the "session" cookie, their expiry on the control
// timer queue, the one shared default session of requests without one, the
// rights a session gives (administrator, domain administrator, the domain
// it may see), and the request-parameter helpers of the pages and forms.
// Threads: main thread and control timer thread, with ctrl_run_mutex held.

#include <cstdint>
#include <map>

#include "foundation/str.h"
#include "foundation/timeout.h"
#include "server/web_connection.h"

namespace vantrel {

class table;

// One log-in of a browser or a CTI client; it outlives connections. Copied
// and assigned whole: a copy of an armed expiry timer is armed too, and each
// copy's entry goes with that copy.
struct session {
  enum session_t {
    administrator = 0,  // the system administrator of the settings
    admin = 1,          // a global administrator of the administrator table
    domain = 2,         // a domain administrator
    user = 3,           // an account user; also a CTI client
    login = 4,          // has the log-in page, not logged in (new sessions)
  };

  session_t type = login;
  // Page variables: "lang", "langsel", "domain", "user", "id", "ext",
  // "name", "login_name", "tcp_socket" and what templates and forms add.
  std::map<str, str> variables;
  // The parameters of the latest request that named the session.
  std::map<str, str> last_parameters;
  timeout expiry_timer;  // runs remove_session
  int min_timeout = 0;   // seconds; a remembered log-in's cookie duration
  str remember_secret;   // the secret of its remembered log-in (log-out forgets it)
  uint64_t stored_as = 0;  // order of `store_session` calls; the oldest is lowest

  static bool is_admin(int type) { return type == administrator || type == admin; }
};

// Session id -> session, ordered by id; guarded by ctrl_run_mutex.
extern std::map<str, session> sessions;

// Characters of a session id, drawn from the process's random source
// ("0123456789abcdefghijklmnopqrstuvwxyz"; about 103 bits).
constexpr int session_id_length = 20;
str new_session_id();
// What logs show in place of a session id: the first 8 hex digits of its
// SHA-1. An id in a log would let its reader take the session over.
str session_tag(str const& id);

// The session id that a request's `Cookie` header value names: its
// parameter "session", trimmed, up to the first "-". A remembered log-in's
// cookie has four parts joined by "-": the id, the log-in name, the kind
// and a check value; the id alone names the same session.
str session_id_of_cookie(str const& cookie_header);

int session_exists(str const& id);
int session_count();
// The session of the id, or for an id that is not stored the one shared
// default session (type login, no variables), made on first use and kept
// for the life of the process. The reference lives until the session is
// removed (the shared one: always).
session& get_session(str const& id);
session& get_session(http_request const& connection);
// The "Set-Cookie" value of a session cookie: "session=<value>; Path=/;
// HttpOnly; SameSite=Lax", "; Secure" on a TLS connection, and with
// `max_age` >= 0 "; Max-Age=<max_age>" (0 ends the cookie).
str session_cookie_text(http_request const& connection, str const& value, int max_age);
// Re-arms an existing session's expiry after the larger of the setting
// `session_timeout` (3600 when 0 or less) and its `min_timeout`.
void set_session_timeout(str const& id);
void set_session_timeout(http_request const& connection);
// Log-in sessions (type login: a visit of the log-in page, nobody logged in)
// cost memory for anyone who asks for the page, so they are bounded: one
// ends after `login_session_seconds` (or `session_timeout` when shorter),
// and of more than `max_login_sessions` the oldest ends first.
constexpr int login_session_seconds = 600;
constexpr int max_login_sessions = 1000;
// Stores a copy of the session under the id (replacing one stored there),
// picks its "langsel" from the web languages by its "lang", arms its expiry
// after `session_timeout` seconds (a log-in session's as said above), and
// makes the id the connection's.
void store_session(http_request& connection, session const& s, str const& id);
// The expiry routine: logs "Remove http session <tag>" and erases the id;
// an id that is gone leaves `sessions` unchanged.
void remove_session(str const& id);
// Whether the language is the one the session of the id uses: its "langsel",
// or "en" when it has none or there is no such session.
int is_selected_language(str const& id, str const& language);
// The account address that a log-in name stands for: the name itself when
// it is empty or holds "@"; for more than 5 characters the first account
// found by the name as a number in global form, in ascending domain order;
// otherwise name "@" host.
str login_address(str const& name, str const& host);
// The enabled account an address "name@domain" names (the domain by its
// host name, as find_domain resolves it); 0 when none.
int account_of_address(str const& address);
// The value that a template reference "table:column[:variable]" names: the
// column in the row given by the session's page variable, or without a
// variable the session's own account in its type table. Empty for an
// encrypted column, an unknown table, a missing row or no account.
str account_column_var(session const& s, str const& reference);
// A page variable of the session, or a parameter of the map; empty when
// it is not set (nothing is created).
str session_variable(session const& s, str const& name);
str parameter_value(std::map<str, str> const& parameters, str const& name);
// The map holds the name with a non-empty value.
int parameter_given(std::map<str, str> const& parameters, str const& name);
// The same, also for an image button, which sends the name followed by ".x".
int button_given(std::map<str, str> const& parameters, str const& name);
// Called by the template commands that list button profiles and recording
// links; does nothing.
void session_page_hook(session& s);

// "administrator", "admin", "domain", "user", "login"; "unknown" otherwise.
str session_type_name(int type);
str session_type_name(session const& s);

// Rights of the connection's session (an id that names no session has
// none). Administrator types are 0 and 1.
bool session_is_admin(http_request const& connection);
bool session_is_admin_or_domain(http_request const& connection);
// Whether accounts, dial plans and trunks may be administered: unless the
// setting ac_dom_admin, dp_dom_admin or trunk_dom_admin is exactly "false",
// every request may; otherwise only an administrator session.
bool dom_admin_access_allowed(http_request const& connection);
bool dialplan_admin_access_allowed(http_request const& connection);
bool trunk_admin_access_allowed(http_request const& connection);
// Administrator types may see every domain; a domain administrator the one
// in its page variable "domain" (never 0).
bool session_admin_of_domain(session const& s, int domain);
// Whether a page may show the row of the table to the session (the row
// loaders of the templates, account_column_var): administrator types every
// row; a domain administrator the rows of its domain (by the row's
// "domain", the domain itself, or the account whose type table holds the
// row) and shared rows without a domain; a user only its own (its account,
// its type row, rows whose "user" is its account, its domain's row) and
// its domain's rows of tables with a "user" column that name no user.
// Anything else, and a table whose rows have no domain, is refused.
bool session_may_read_row(session const& s, table const& t, int row);

}  // namespace vantrel
