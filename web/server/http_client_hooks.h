#pragma once
// What the web server uses of the HTTP client of the external service
// clients (folder clients), which lies above it: splitting an address and
// queueing one request whose answer comes back later. The owner fills the
// group in its install function; until then nothing is sent.
// Threads: ctrl_run_mutex held; the reply callback runs later under it.

#include "foundation/hooks.h"
#include "foundation/str.h"

namespace vantrel {

// The answer of a queued request: the HTTP status and the body.
using http_reply_callback = void (*)(int status, str const& body);

// Owner clients.
struct http_client_hooks {
  // Splits an "http://" or "https://" address into the scheme, the host
  // with its port (80 or 443 when absent) and the path; all empty for
  // anything else. Default: foundation's split_url.
  void (*split_url)(str const& url, str& scheme, str& host, str& path) = nullptr;
  // Queues one request and returns at once; an empty host sends nothing.
  // `headers` are extra header lines, each ending in CR LF. No default.
  void (*http_client_request)(int log_domain, str const& tag, str const& scheme, str const& host,
                              str const& path, str const& method, str const& body,
                              str const& headers, http_reply_callback callback) = nullptr;
};
extern hook_set<http_client_hooks> http_client_hook;

}  // namespace vantrel
