// Binding phones to accounts by MAC address: see mac_binding.h.
#include "provisioning/mac_binding.h"

#include <map>

#include "admin/accounts/account_settings.h"
#include "admin/directory/account_types.h"
#include "config/schema.h"
#include "cti/access.h"
#include "foundation/address.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/timestamp.h"
#include "net/address_list.h"
#include "sip/registrar/control/accounts.h"
#include "sip/registrar/control/registration_store.h"

namespace vantrel {

namespace {

// The accounts of the domain whose extension `mac` holds the marker, in
// ascending byte order of their names; `free_only` skips registered ones.
std::map<str, int> marked_accounts(int domain, char const* marker, bool free_only) {
  std::map<str, int> found;
  table const& ext = tables::extensions;
  for (int row : ext.search("mac", str(marker), table_max_row_id, 0, false)) {
    int const account = tables::users.find2("id", str_format("%d", str::arg_int(row)), "type",
                                            str("extensions"));
    if (account == 0 || get_user_domain(account) != domain) continue;
    if (free_only && !get_user_registrations(account, str()).empty()) continue;
    found[get_user_name(account)] = account;
  }
  return found;
}

void log_binding(int account, str const& message) {
  log_line_domain(log_tftp, 3, get_user_domain(account), message);
}

// Stores the MAC address in the account; the `macs` row follows.
void bind_permanently(int account, str const& mac) {
  log_binding(account, str_format("TFTP: Bound (permanent) %s to %s", str::arg_str(mac),
                                  str::arg_str(get_user_uri(account, 0))));
  set_account_setting(account, "mac", mac);
}

}  // namespace

bool pnp_window_open(int account) {
  str const open = get_extension_value(account, "pnp_open");
  if (open.empty()) return false;
  int64_t const left = rtimestamp_diff_ns(rtimestamp::from_hex(open), rtimestamp::now());
  return left / 1000000000 >= 0;
}

void trust_phone_address(str const& ip) {
  if (ip.length() != 4 && ip.length() != 16) return;
  if (bw_lookup(ip, bw_family_sip) != 0 || bw_lookup(ip, bw_family_web) != 0) return;
  int const prefix = ip.length() == 4 ? 32 : 128;
  str const adr = ip_adr_to_str(ip, 1);
  str const mask = str_format("%d", str::arg_int(prefix));
  table& list = tables::accesslist;
  int row = list.find2("adr", adr, "mask", mask);
  if (row == 0) {
    row = list.create_row(false);
    list.set(row, "adr", adr);
    list.set(row, "mask", mask);
  }
  bw_add_source(ip, prefix, 1, bw_family_sip);
  bw_add_source(ip, prefix, 1, bw_family_web);
  list.set(row, "expires", atimestamp::now().to_str());
  list.set(row, "type", "true", true);
}

std::vector<int> bind_mac_accounts(int domain, str const& mac_text, str const& ip,
                                   session const* web_user) {
  std::vector<int> result;
  str const mac = mac_text.trim(str(" \t\r\n")).to_upper();
  if (mac.empty()) return result;

  table const& macs = tables::macs;
  std::set<int> const rows = macs.search("adr", mac, table_max_row_id, 0, false);
  if (!rows.empty()) {
    std::map<str, int> taken;
    for (int row : rows) {
      int const account = macs.get(row, "user").to_int();
      if (account == 0) continue;
      if (!web_user || !session_may_act_on(*web_user, account)) {
        if (!pnp_window_open(account)) continue;
        rtimestamp const until = rtimestamp::now() + sec_to_ns(pnp_window_extension);
        set_account_setting(account, "pnp_open", until.to_hex());
        trust_phone_address(ip);
      }
      taken[get_user_name(account)] = account;
    }
    for (auto const& [name, account] : taken) result.push_back(account);
    return result;
  }

  std::map<str, int> found = marked_accounts(domain, "$", false);
  if (!found.empty()) {
    for (auto const& [name, account] : found) {
      result.push_back(account);
      bind_permanently(account, mac);
    }
    return result;
  }
  found = marked_accounts(domain, "*", false);
  if (!found.empty()) {
    int const account = found.begin()->second;
    result.push_back(account);
    bind_permanently(account, mac);
    return result;
  }
  found = marked_accounts(domain, "?", true);
  if (!found.empty()) {
    int const account = found.begin()->second;
    result.push_back(account);
    log_binding(account, str_format("TFTP: Bound (temporarily) %s to %d", str::arg_str(mac),
                                    str::arg_int(account)));
  }
  return result;
}

}  // namespace vantrel
