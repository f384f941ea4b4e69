#pragma once
// Web authentication by HTTP Basic credentials or a phone's client
// certificate, the hold-back that throttles guessing (five seconds after a
// failure, one before every redirect), and the idle time-out of web
// connections. Failures per source address are counted by the address list
// (`authentication_result`), which these feed.
// Threads: main thread and control timer thread, with ctrl_run_mutex held.

#include "foundation/str.h"
#include "server/web_connection.h"

namespace vantrel {

// Seconds a failed credential check holds the connection's answer back.
constexpr int failed_login_hold_back = 5;

// 1 when the request belongs to an account: a verified client certificate
// named by a phone's MAC address; Basic credentials ("Basic <base64>") of a
// MAC with its phone password; or of "user", "user@domain" or
// "user;domain=name" (else the request's Host) with the account's web
// password or the domain's provisioning password. Sets the `users` and
// `domains` rows then; reports each success to the address list. A wrong
// domain, a missing named account or a wrong password hold the answer back
// (failed_login_hold_back).
[[nodiscard]] int check_web_auth(http_request& connection, str const& request,
                                 str const& credentials, int& account, int& domain);

// Holds the connection's output back for that many seconds; a running
// hold-back is moved to end then. Nothing for 0 or less.
void slowdown(http_request& connection, int seconds);
// Routine of the hold-back timer: the queued output starts to leave.
void slowdown_tick(int connection_id);

// (Re)arms the connection's idle timer with the setting `nat_tcp2` in
// seconds (at once for 0 or less).
void arm_idle_timeout(http_request& connection);
// Routine of the idle timer: erases (and so closes) the connection if it
// is still there.
void close_idle_connection(int connection_id);

}  // namespace vantrel
