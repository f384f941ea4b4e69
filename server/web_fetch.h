#pragma once
// A small HTTP client: one GET over plain HTTP or HTTPS (TLS 1.0, the
// server's certificate checked against the trusted authorities of the
// certificate store and its name against the URL's host). `web_fetch`
// blocks; call it without a run mutex. The queued client of the control
// half is clients_hook's (server/hooks.h).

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

}  // namespace vantrel
