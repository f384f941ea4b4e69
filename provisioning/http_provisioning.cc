// The HTTP provisioning file server: see http_provisioning.h.
#include "provisioning/http_provisioning.h"

#include <set>
#include <vector>

#include "config/branding.h"
#include "config/schema.h"
#include "config/setting_ids.h"
#include "cti/access.h"
#include "foundation/address.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "provisioning/generated_files.h"
#include "provisioning/mac_binding.h"
#include "provisioning/pnp_catalogue.h"
#include "sip/registrar/control/accounts.h"
#include "web/server/dispatcher.h"
#include "web/server/responses.h"
#include "web/server/sessions.h"
#include "web/server/web_auth.h"

namespace vantrel {

namespace {

// Every account that shares a MAC address with the account (its own `macs`
// rows, then the rows of each of their addresses), in row order, without
// repeats; the account alone when it has none.
std::vector<int> accounts_sharing_macs(int account) {
  std::vector<int> list;
  std::set<int> seen;
  table const& macs = tables::macs;
  auto add = [&](int a) {
    if (a != 0 && seen.insert(a).second) list.push_back(a);
  };
  std::set<int> const own =
      macs.search("user", str_format("%d", str::arg_int(account)), table_max_row_id, 0, false);
  for (int row : own) add(macs.get(row, "user").to_int());
  for (int row : own)
    for (int other : macs.search("adr", macs.get(row, "adr"), table_max_row_id, 0, false))
      add(macs.get(other, "user").to_int());
  if (list.empty()) list.push_back(account);
  return list;
}

str header_value(str const& request, char const* name) {
  int const end = request.find("\r\n\r\n");
  return request_header(end < 0 ? request : request.leftstr(end), str(name));
}

}  // namespace

void serve_provisioning_file(http_request& connection, str const& file, str const& request,
                             std::map<str, str> const& parameters) {
  std::map<str, str> map = parameters;
  int const domain = connection.domain;
  str const ip = connection.connection.get_peer().adr;
  str const address = ip_adr_to_str(ip, 1);
  auto log = [&](int level, str const& message) { log_line_domain(log_tftp, level, domain, message); };
  auto value = [&](char const* name) {
    auto const it = map.find(str(name));
    return it == map.end() ? str() : it->second;
  };
  log(8, str_format("HTTP: Received request for file %s from %s", str::arg_str(file),
                    str::arg_str(address)));

  int needs_credentials = 0;
  str mac;
  str const entry = find_pnp_file(file, str(connection.secure ? "https" : "http"),
                                  value("user-agent"), needs_credentials, mac);
  if (entry.empty()) {
    send_error_page(connection, str("404 Not Found"), str("File ") + file + " not found", str());
    log(7, str_format("HTTP: Error finding %s, Send back 404 Not Found to %s", str::arg_str(file),
                      str::arg_str(address)));
    return;
  }

  // A logged-in web user vouches only for the accounts it may act on.
  session const& s = get_session(connection);
  session const* web_user = s.type == session::login ? nullptr : &s;
  std::vector<int> accounts;
  if (mac.empty()) {
    if (int const own = web_user ? session_account(*web_user) : 0) accounts.push_back(own);
  } else {
    log(8, str_format("Provisioning file %s looking for MAC %s", str::arg_str(file),
                      str::arg_str(mac)));
    accounts = bind_mac_accounts(domain, mac, ip, web_user);
  }

  if (accounts.empty() && needs_credentials) {
    str credentials = header_value(request, "Authorization");
    if (credentials.empty()) credentials = value("authorization");
    // Read once; a template must not echo it into the file.
    map.erase(str("authorization"));
    int account = 0;
    int auth_domain = 0;
    int const ok = check_web_auth(connection, request, credentials, account, auth_domain);
    str const explicit_mac = value("mac");
    if (ok && account != 0) {
      accounts = explicit_mac.empty() ? accounts_sharing_macs(account)
                                      : bind_mac_accounts(domain, explicit_mac, ip, web_user);
    } else if (ok && auth_domain != 0) {
      if (!explicit_mac.empty()) {
        accounts = bind_mac_accounts(domain, explicit_mac, ip, web_user);
        log(9, str_format("HTTP: Found %d users for domain authenticated account with explicit mac %s",
                          str::arg_int(static_cast<int>(accounts.size())),
                          str::arg_str(explicit_mac)));
      }
    } else if (!credentials.empty()) {
      send_error_page(connection, str("400 Check Authorization"),
                      str("Check the password settings on your device"), str());
      if (account == 0) {
        log(7, str_format("HTTP: Invalid Auth from unknown user: 400 Check Authorization to %s",
                          str::arg_str(address)));
      } else {
        log(7, str_format("HTTP: Invalid Auth from user %s: 400 Check Authorization to %s",
                          str::arg_str(get_user_address(account)), str::arg_str(address)));
      }
      return;
    } else {
      send_basic_challenge(connection, get_brand_text(setting::app_product));
      log(7, str_format("HTTP: No Auth info in the request: Challenge %s", str::arg_str(address)));
      return;
    }
  }
  map.erase(str("authorization"));

  map[str("ip")] = ip;
  map[str("mac")] = mac;
  map[str("filename")] = file;
  str const text = generate_pnp_file(accounts, entry, map);
  if (text.empty()) {
    send_error_page(connection, str("404 Not Found"), str("File ") + file + " is empty", str());
    log(7, str_format("HTTP: Error generating or finding %s, Send back 404 Not Found to %s",
                      str::arg_str(entry), str::arg_str(address)));
    return;
  }
  send_ok_response(connection, text, str(text[0] == '<' ? "text/xml" : "text/plain"), str(), 1);
  log(8, str_format("HTTP: file %s based on template %s is sent to %s", str::arg_str(file),
                    str::arg_str(entry), str::arg_str(address)));
}

}  // namespace vantrel
