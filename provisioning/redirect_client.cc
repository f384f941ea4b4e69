// The provisioning redirect client: XML-RPC requests to the phone maker's
// redirection service.
#include "provisioning/redirect_client.h"

#include <map>

#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "foundation/email_text.h"
#include "foundation/encoding.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"
#include "provisioning/redirect_service.h"
#include "server/default_domain.h"
#include "server/hooks.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {
namespace {

str mac_prefix_setting;   // guarded by ctrl_run_mutex
str service_url_setting;  // guarded by ctrl_run_mutex

char const xml_head[] = "<?xml version='1.0'?>\r\n<methodCall>\r\n<methodName>";

// The log of the redirect client: the system's and, for a domain, the
// domain's, in the category of `log_event_tftp`.
void prov_log(int level, int domain, str const& message) {
  log_line_domain(log_tftp, level, domain, message);
}

str list_value(str const& mac) {
  return str_format("<value><string>%m</string></value>\r\n", str::arg_str(mac));
}

bool is_empty_list(str const& macs) {
  return macs.empty() || macs == "*" || macs == "?" || macs == "$";
}

}  // namespace

str redirect_mac_prefix() {
  return mac_prefix_setting.empty() ? str(builtin_redirect_mac_prefix) : mac_prefix_setting;
}

str redirect_service_url() {
  return service_url_setting.empty() ? str(builtin_redirect_service_url) : service_url_setting;
}

void set_redirect_service(str const& mac_prefix, str const& url) {
  mac_prefix_setting = mac_prefix;
  service_url_setting = url;
}

bool is_redirect_mac(str const& mac) {
  str const prefix = redirect_mac_prefix();
  return mac.length() >= prefix.length() && mac.leftstr(prefix.length()) == prefix;
}

str normalize_redirect_mac(str const& item) {
  str out;
  for (int i = 0; i < item.length(); i++) {
    char c = item[i];
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) out += c;
  }
  return out;
}

str prov_redirect_url(int domain) {
  str const redirect = ctrl_read_registry(setting::provredirect);
  if (!redirect.empty() && ctrl_read_registry(setting::provision_domain_name) != "true")
    return redirect;
  return str("http://") + get_domain_name(domain);
}

void prov_response(str const& context, str const&, str const&, int, str const& body,
                   std::vector<namepair> const&) {
  prov_log(5, context.to_int(), str_format("Prov response: %s\n", str::arg_str(body)));
}

void prov_redirect_post(int domain, str const& xml, str const& user, str const& password) {
  str const credentials =
      base64_encode(str_format("%s:%s", str::arg_str(user), str::arg_str(password)), 0);
  str const headers = str_format("Authorization: Basic %s\r\nContent-Type: text/xml\r\n",
                                 str::arg_str(credentials));
  prov_log(5, domain, str_format("Prov request: %s\n", str::arg_str(xml)));
  str scheme;
  str host;
  str path;
  split_url(redirect_service_url(), scheme, host, path);
  call_hook(clients_hook, &clients_hooks::http_client_request, domain,
            str_format("%d", str::arg_int(domain)), scheme, host, path, str("POST"), xml, headers,
            prov_response);
}

void prov_deregister_phone(int domain, str const& mac, str const& user, str const& password) {
  if (!is_redirect_mac(mac)) return;
  prov_redirect_post(domain,
                     str(xml_head) +
                         str_format("redirect.deregisterPhone</methodName>\r\n<params>\r\n<param>\r\n"
                                    "<value><string>%m</string></value>\r\n</param>\r\n</params>\r\n"
                                    "</methodCall>\r\n",
                                    str::arg_str(mac)),
                     user, password);
}

void prov_register_phone(int domain, str const& mac, str const& url, str const& user,
                         str const& password) {
  if (!is_redirect_mac(mac)) return;
  install_provisioning_certificate();
  prov_deregister_phone(domain, mac, user, password);
  prov_redirect_post(domain,
                     str(xml_head) +
                         str_format("redirect.registerPhone</methodName>\r\n<params>\r\n<param>\r\n"
                                    "<value><string>%m</string></value>\r\n</param>\r\n<param>\r\n"
                                    "<value><string>%m</string></value>\r\n</param>\r\n</params>\r\n"
                                    "</methodCall>\r\n",
                                    str::arg_str(mac), str::arg_str(url)),
                     user, password);
}

void prov_deregister_phone_list(int domain, str const& values, str const& user,
                                str const& password) {
  prov_redirect_post(domain,
                     str(xml_head) +
                         str_format("redirect.deregisterPhoneList</methodName>\r\n<params>\r\n"
                                    "<param>\r\n<value><array><data>\r\n%s</data></array></value>\r\n"
                                    "</param>\r\n</params>\r\n</methodCall>\r\n",
                                    str::arg_str(values)),
                     user, password);
}

void prov_register_phone_list(int domain, str const& values, str const& url, str const& user,
                              str const& password) {
  install_provisioning_certificate();
  prov_deregister_phone_list(domain, values, user, password);
  prov_redirect_post(domain,
                     str(xml_head) +
                         str_format("redirect.registerPhoneList</methodName>\r\n<params>\r\n"
                                    "<param>\r\n<value><array><data>\r\n%s</data></array></value>\r\n"
                                    "</param>\r\n<param>\r\n<value><string>%m</string></value>\r\n"
                                    "</param>\r\n</params>\r\n</methodCall>\r\n",
                                    str::arg_str(values), str::arg_str(url)),
                     user, password);
}

void prov_redirect_account_macs(int account, str const& macs, int register_them) {
  ctrl_run_mutex.must_own("prov_redirect_account_macs", __LINE__);
  int const domain = get_user_domain(account);
  str const url = prov_redirect_url(domain);
  str const user = ctrl_read_registry(setting::provuser);
  str const password = ctrl_read_registry(setting::provpass);
  if (user.empty() || password.empty()) return;
  if (is_empty_list(macs)) return;
  std::vector<str> items;
  for (str const& word : split_list(macs, ' ')) {
    if (!word.empty()) items.push_back(normalize_redirect_mac(word));
  }
  // Nothing leaves when any MAC belongs to another domain.
  for (str const& item : items) {
    if (item.empty()) continue;
    for (int row : tables::macs.search("adr", item, table_max_row_id, 0, false)) {
      int const owner = tables::macs.get(row, "user").to_int();
      if (get_user_domain(owner) != domain) {
        log_line_domain(log_general, 3, domain,
                        str_format("MAC %s already used in different domain", str::arg_str(item)));
        return;
      }
    }
  }
  for (str const& item : items) {
    if (!is_redirect_mac(item)) continue;
    if (register_them) {
      prov_register_phone(domain, item, url, user, password);
      continue;
    }
    // A phone another account still has stays registered, and so do the
    // ones after it.
    for (int row : tables::macs.search("adr", item, table_max_row_id, 0, false)) {
      if (tables::macs.get(row, "user").to_int() != account) return;
    }
    prov_deregister_phone(domain, item, user, password);
  }
}

void prov_redirect_delete_account(int account) {
  str const user = str_format("%d", str::arg_int(account));
  str list;
  for (int row : tables::macs.search("user", user, table_max_row_id, 0, false)) {
    str const mac = tables::macs.get(row, "adr");
    if (is_redirect_mac(mac)) list += mac + " ";
  }
  prov_redirect_account_macs(account, list, 0);
}

void prov_redirect_sync_all() {
  ctrl_run_mutex.must_own("prov_redirect_sync_all", __LINE__);
  str const user = ctrl_read_registry(setting::provuser);
  str const password = ctrl_read_registry(setting::provpass);
  std::map<int, str> lists;
  int const last = tables::macs.get_index();
  for (int row = 1; row <= last; row++) {
    if (!tables::macs.has_row(row)) continue;
    str const mac = tables::macs.get(row, "adr");
    if (!is_redirect_mac(mac)) continue;
    lists[get_user_domain(tables::macs.get(row, "user").to_int())] += list_value(mac);
  }
  for (auto const& [domain, values] : lists)
    prov_register_phone_list(domain, values, prov_redirect_url(domain), user, password);
}

}  // namespace vantrel
