#pragma once
// A small HTTP client: one GET over plain HTTP or HTTPS (TLS 1.0, the
// server's certificate checked against the trusted authorities of the
// certificate store and its name against the URL's host), and the stand-in
// of the HTTP client's queued GET (clients_hook, server/hooks.h), which runs
// the fetch on a thread of its own and hands the answer to the control
// timer thread. `web_fetch` blocks; call it without a run mutex.

#include "foundation/str.h"

namespace vantrel {

struct web_url {
  bool https = false;
  str host;  // without brackets
  int port = 0;
  str path;  // from the first "/" on; "/" when the URL has none
};
// Splits an http or https URL; false for anything else.
bool parse_web_url(str const& url, web_url& out);

struct web_fetch_result {
  int status = 0;  // 0: no answer (no connection, a refused certificate...)
  str body;
};
// Answers larger than this are cut off (status 0).
constexpr int web_fetch_max_body = 64 * 1024 * 1024;
web_fetch_result web_fetch(str const& url, int timeout_ms);
// Any method with extra header lines (each ending in CR LF) and a body
// (sent with its Content-Length). A method or header text that could end
// the request early gives no answer.
web_fetch_result web_request(str const& url, str const& method, str const& headers,
                             str const& body, int timeout_ms);

// Fetches on a thread of its own; the callback later runs on the control
// timer thread under ctrl_run_mutex with the key, the status (0 when there
// was no answer) and the body. A URL that cannot be split is only logged.
void basic_http_client_get_url(int domain, str const& key, str const& url,
                               void (*callback)(str const& key, int status, str const& body));

// The stand-in of the HTTP client's queued request: refuses an empty host
// ("HTTP address is empty") and a request beyond `max_web_requests` waiting
// ("Too many webclient requests, dropping %s://%s/%s"), both without an
// answer; otherwise sends it on a thread of its own, and the callback later
// runs as that of basic_http_client_get_url, with the request name.
void basic_http_client_request(int domain, str const& name, str const& scheme, str const& host,
                               str const& path, str const& method, str const& body,
                               str const& headers,
                               void (*callback)(str const& name, int status, str const& body));

}  // namespace vantrel
