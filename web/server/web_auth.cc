// Basic credentials and client certificates, the hold-back and the idle
// time-out.
#include "web/server/web_auth.h"

#include <limits>

#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "foundation/encoding.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "net/address_list.h"
#include "server/hooks.h"
#include "server/server_loop.h"
#include "sip/message/quoting.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

void report_success(http_request const& connection) {
  authentication_result(rtimestamp::now(), connection.connection.get_peer().adr, true, 0,
                        str("http"), str());
}

// The account of a phone's `macs` row, with its domain.
int take_phone(http_request const& connection, int row, int& account, int& domain) {
  account = tables::macs.get(row, "user").to_int();
  domain = get_user_domain(account);
  report_success(connection);
  return 1;
}

}  // namespace

int check_web_auth(http_request& connection, str const& request, str const& credentials,
                   int& account, int& domain) {
  // A phone that proved its certificate, named by its MAC address.
  if (connection.secure && connection.tls) {
    str const identity = connection.tls->get_client_info();
    int const row = identity.empty() ? 0 : tables::macs.find(str("adr"), identity.to_upper());
    if (row != 0) {
      int const user = tables::macs.get(row, "user").to_int();
      log_line_domain(log_tls, 7, get_user_domain(user),
                      str_format("User %s authenticated by client certificate",
                                 str::arg_str(get_user_address(user))));
      return take_phone(connection, row, account, domain);
    }
  }

  str const decoded = base64_decode(credentials.word(1, ' '));
  int const colon = decoded.find(":");
  str const name = colon < 0 ? decoded : decoded.leftstr(colon);
  str const password = colon < 0 ? str() : decoded.midstr(colon + 1);

  // A phone by its MAC address and its own password. A row without a
  // password opens nothing: MAC addresses are no secret.
  if (!name.empty()) {
    for (int row : tables::macs.search(str("adr"), name.to_upper(),
                                       std::numeric_limits<int>::max(), 0, false)) {
      str const pass = tables::macs.get(row, "pass");
      if (!pass.empty() && pass == password) return take_phone(connection, row, account, domain);
    }
  }

  // "user", "user@domain" or "user;domain=name": the domain named, else
  // the request's Host (port included).
  int const semicolon = name.find(";");
  str const address = semicolon < 0 ? name : name.leftstr(semicolon);
  int const at = address.find("@");
  str const user = at < 0 ? address : address.leftstr(at);
  str domain_name =
      semicolon < 0 ? str() : get_list_parameter(name.midstr(semicolon + 1), str("domain"), ';');
  if (domain_name.empty() && at >= 0) {
    str const after = address.midstr(at + 1);
    int const next = after.find("@");
    domain_name = next < 0 ? after : after.leftstr(next);
  }
  if (domain_name.empty()) domain_name = request.line_value(str("Host"), ':', str(" \t\r\n"));

  domain = call_hook(accounts_hook, &accounts_hooks::find_domain, domain_name);
  if (domain == 0) {
    slowdown(connection, failed_login_hold_back);
    return 0;
  }
  account = call_hook(accounts_hook, &accounts_hooks::find_account, domain, user);
  if (account == 0) {
    if (!user.empty()) slowdown(connection, failed_login_hold_back);
    return 0;
  }
  str const web_pass =
      call_hook(accounts_hook, &accounts_hooks::get_extension_value, account, str("web_pass"));
  // The domain's provisioning password opens every account of the domain:
  // phones are provisioned with it.
  str const prov_pass = tables::domains.get(domain, "prov_pass");
  if ((!web_pass.empty() && web_pass == password) ||
      (!prov_pass.empty() && prov_pass == password)) {
    report_success(connection);
    return 1;
  }
  slowdown(connection, failed_login_hold_back);
  return 0;
}

void slowdown(http_request& connection, int seconds) {
  if (seconds <= 0) return;
  ctrl_run_mutex.must_own("slowdown", __LINE__);
  connection.suspended = 1;
  connection.slowdown_timer.callback(ctrl_timeout_queue, sec_to_ns(seconds),
                                     callback_argument(slowdown_tick, connection.connection_id));
}

void slowdown_tick(int connection_id) {
  auto const it = http_connections.find(connection_id);
  if (it == http_connections.end()) return;
  http_request& connection = it->second;
  connection.suspended = 0;
  push_output(connection);
  // The loop may be waiting without watching this socket for writability,
  // or have a connection to end now that its answer is out.
  if (connection.connection.output_pending() || connection.stream_file >= 0 ||
      connection.close_when_sent) {
    wake_server_loop();
  }
}

void arm_idle_timeout(http_request& connection) {
  int const seconds = ctrl_read_registry(setting::nat_tcp2).to_int();
  connection.idle_timer.callback(ctrl_timeout_queue, seconds > 0 ? sec_to_ns(seconds) : 0,
                                 callback_argument(close_idle_connection, connection.connection_id));
}

void close_idle_connection(int connection_id) {
  auto const it = http_connections.find(connection_id);
  if (it == http_connections.end()) return;
  log_line(log_webserver, 7,
           str_format("HTTP: Closing idle connection %d", str::arg_int(connection_id)));
  http_connections.erase(it);
}

}  // namespace vantrel
