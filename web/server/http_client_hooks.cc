// The stand-ins of the HTTP client's address split and request queue.
#include "web/server/http_client_hooks.h"

#include "foundation/format.h"
#include "foundation/log.h"
#include "server/web_fetch.h"

namespace vantrel {

hook_set<http_client_hooks> http_client_hook{
    {.split_url = basic_split_url, .http_client_request = basic_http_client_request}};

void basic_split_url(str const& url, str& scheme, str& host, str& path) {
  web_url u;
  if (!parse_web_url(url, u)) {
    scheme = str();
    host = str();
    path = str();
    return;
  }
  scheme = u.https ? "https" : "http";
  str const bare = u.host.contains(':') ? str("[") + u.host + "]" : u.host;
  host = str_format("%s:%d", str::arg_str(bare), str::arg_int(u.port));
  path = u.path;
}

void basic_http_client_request(int log_domain, str const&, str const& scheme, str const& host,
                               str const& path, str const& method, str const&, str const&,
                               http_reply_callback) {
  if (host.empty()) {
    log_line_domain(log_webclient, 4, log_domain, "HTTP address is empty");
    return;
  }
  log_line_domain(
      log_webclient, 4, log_domain,
      str_format("HTTP client: no client to send %s %s://%s%s, dropped", str::arg_str(method),
                 str::arg_str(scheme), str::arg_str(host), str::arg_str(path)));
}

}  // namespace vantrel
