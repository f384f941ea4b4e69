#pragma once
// The request dispatcher: one complete HTTP request in, one branch that
// answers it. It binds the request to a web session by its "session"
// cookie, answers websocket upgrades, rewrites the names phones ask for
// into the provisioning and TFTP folders, and then walks one fixed list in
// which the first match wins: REST, SOAP, JSON actions, public files,
// provisioning, log-in and log-out, AJAX, session restore, click-to-dial
// pages, downloads, and last the pages and forms of a logged-in session.
// The order is a security rule: every branch before the session check
// answers without a log-in. Every request starts with page status 200;
// after HTTP/1.0 or "Connection: close" the connection ends once its
// answer is out.
// Threads: main thread, with ctrl_run_mutex held.

#include <cstdint>
#include <map>
#include <set>

#include "foundation/str.h"
#include "server/web_connection.h"

namespace vantrel {

// File-name patterns of provisioning files by their length ('#' stands for
// one hex digit, every other byte for itself) and the first words of the
// user agents of phones that fetch from the "tftp" folder; provisioning
// fills them from its phone catalogue. Guarded by ctrl_run_mutex.
extern std::multimap<int, str> provisioning_name_patterns;
extern std::set<str> tftp_user_agent_words;

// Handles one complete request (header block and body) of the connection.
void handle_http_request(http_request& connection, str const& request);

// Requests handled since start (low 32 bits), for the traffic graph.
uint32_t http_request_count();

// The value of a header of a request head: the text after the first colon
// of the first line with that name (or the short form), any case, trimmed
// of blanks, tabs, CR and LF; empty when there is none.
str request_header(str const& head, str const& name, str const& short_name = str());
// Whether the request comes from an address of the setting
// `soap_trusted_ip` ("localhost" by default), which acts as the
// administrator without a password (SOAP and JSON without a session): never
// a request that came through a proxy (it carries Forwarded,
// X-Forwarded-For or X-Real-IP; first_login.h).
bool trusted_request(http_request const& connection, str const& head);
// The head with the values of "Cookie" and "Authorization" replaced by
// "***", for logs.
str masked_request_head(str const& head);
// 1 when the path matches the pattern byte for byte, '#' matching any hex
// digit.
int provisioning_name_matches(str const& path, str const& pattern);

}  // namespace vantrel
