#pragma once
// The provisioning redirect client: tells the phone maker's redirection
// service, by MAC address, which phones belong to this system and under
// which provisioning URL, and withdraws phones that leave. XML-RPC POSTs
// through the queued HTTP client (clients_hook), one after another in the
// order made; the answers are only logged. Everything runs on the control
// half with ctrl_run_mutex held.
#include <vector>

#include "foundation/str.h"

namespace vantrel {

// Registers (1) or withdraws (0) the MAC addresses of an account's "mac"
// list (blank-separated; "*", "?" and "$" name none). Nothing is sent
// without `provuser` and `provpass`, and nothing at all when a MAC of the
// list belongs to an account of another domain ("MAC %s already used in
// different domain").
void prov_redirect_account_macs(int account, str const& macs, int register_them);
// Withdraws the maker's MAC addresses that the table `macs` holds for the
// account (call before its rows go).
void prov_redirect_delete_account(int account);
// Registers every maker's MAC address of `macs` again, one list per domain
// in ascending domain id; sends also with empty credentials.
void prov_redirect_sync_all();

// The provisioning URL of a domain: `provredirect` when set and
// `provision_domain_name` is not "true", else "http://" and the domain name.
str prov_redirect_url(int domain);
// Whether the MAC text begins with the maker's prefix.
bool is_redirect_mac(str const& mac);
// Upper case, only "0"-"9" and "A"-"F" kept.
str normalize_redirect_mac(str const& item);

// The single requests; the registrations withdraw first and make sure the
// service's certificate is known.
void prov_register_phone(int domain, str const& mac, str const& url, str const& user,
                         str const& password);
void prov_deregister_phone(int domain, str const& mac, str const& user, str const& password);
// `values`: the list's "<value><string>MAC</string></value>\r\n" entries.
void prov_register_phone_list(int domain, str const& values, str const& url, str const& user,
                              str const& password);
void prov_deregister_phone_list(int domain, str const& values, str const& user,
                                str const& password);
// Queues the POST of the request XML with Basic credentials.
void prov_redirect_post(int domain, str const& xml, str const& user, str const& password);
// The HTTP client's callback: logs the answer's body.
void prov_response(str const& context, str const& host, str const& path, int code,
                   str const& body, std::vector<namepair> const& headers);

}  // namespace vantrel
