#pragma once
// Two services of the pages next to the templates: the accounts of a
// domain as the CSV download, and the end of a system administrator's
// log-in.
// Threads: main thread, ctrl_run_mutex held (get_users_csv checks it).

#include <map>

#include "foundation/str.h"
#include "server/web_connection.h"
#include "web/server/sessions.h"

namespace vantrel {

// One line "name;display;type text;\"mac\";\"epid\"" CR LF per enabled
// account of the domain (no header). Name and display are quoted only when
// they need it; MAC and endpoint identity, filled for extensions only,
// always sit in quotes. Lines sort by the name blank-padded on the left to
// ten characters (9, 10, 100, then "sales"); an equal key keeps the later
// account.
str get_users_csv(int domain, std::map<str, str> const& type_names);

// Ends a successful log-in of the system administrator (kind 0) or of a
// global administrator (kind 1): the peer's address is reported as a
// successful "http" authentication, the session gets its type, "lang" (the
// language given, else the system's web language) and "langsel" (that
// language when `languages_web` lists it, else the list's first). Returns
// the session's "reg_link".
str admin_login_finish(http_request& connection, session& s, str const& language, int kind);

}  // namespace vantrel
