#pragma once
// The first log-in of the system administrator, while the setting pw_pass
// is empty: the empty password opens only from this machine (a loopback
// peer, not through a proxy); from elsewhere only a one-time password that
// the program writes on its console at start and keeps in the file
// `first_admin_password` (mode 0600) of the working folder until it is
// used. It never goes into a log. Either log-in is sent on to the page
// that sets a password (first_password_page).
// Threads: main thread with ctrl_run_mutex held (start-up before the
// ports open, log-in requests).

#include "foundation/str.h"
#include "server/web_connection.h"

namespace vantrel {

// The file of the one-time password, in the working folder.
constexpr char first_password_file[] = "first_admin_password";
// Where a log-in without a password lands.
constexpr char first_password_page[] = "reg_password.htm";

// At start, with the settings loaded: with an empty pw_pass keeps (or
// makes, 16 characters of [0-9a-z] from the process's random source) the
// one-time password in its file and writes the console line "The
// administrator "<pw_user>" has no password yet: ... one-time password
// <password> ..."; with a password set removes a file left over.
void prepare_first_login();

// Whether the request came through a proxy: it carries Forwarded,
// X-Forwarded-For or X-Real-IP. Its peer address is then the proxy's,
// which stands for nobody.
bool request_through_proxy(str const& head);

// Whether the request comes from this machine: a loopback peer (127/8,
// ::1, ::ffff:127/104) and not through a proxy.
bool request_from_this_machine(http_request const& connection, str const& head);

// While pw_pass is empty: whether the password opens the system
// administrator's log-in for this request: the empty one from this
// machine, the one-time password from anywhere (its file is removed then:
// it opens once).
bool first_login_password_opens(http_request const& connection, str const& head,
                                str const& password);

// A password was set: the one-time password's file goes.
void first_password_set();

}  // namespace vantrel
