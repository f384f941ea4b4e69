// Caller numbers (EPID, ani lists, trunk entries) and caller names from the
// address books and cell-phone numbers.
#include "sip/registrar/control/caller_identity.h"

#include <cstdint>

#include "config/schema.h"
#include "foundation/log.h"
#include "foundation/random.h"
#include "sip/message/from_to_spec.h"
#include "sip/registrar/control/accounts.h"
#include "sip/registrar/control/internal/services.h"

namespace vantrel {

using namespace registrar_internal;

namespace {

// An `ani` list entry "trunk:number" names a trunk: it has a non-empty field
// after ':'.
int is_trunk_entry(str const& entry) { return !entry.word(1, ':').empty(); }

// The list of the account, else of its domain.
str account_ani_list(int account, int domain) {
  str const own = tables::users.get(account, "ani");
  return own.empty() ? tables::domains.get(domain, "ani") : own;
}

void app_line(int domain, str const& message) { log_line_domain(log_app, 8, domain, message); }

// The From named last. A call's set-up names its caller for the called
// account, and the direct dial to that account asks again with the named
// From: that is answered from here while none of the tables the naming
// reads changed. Guarded by ctrl_run_mutex, as the tables.
struct named_from {
  str text;
  int domain = 0;
  int account = 0;
  bool has_cmc = false;
  str cmc;
  uint64_t stamps = 0;
};
named_from last_named;

// Grows with every change of the tables a naming reads (every table's
// stamp only grows).
uint64_t naming_stamps() {
  return tables::domain_alias.change_stamp() + tables::domains.change_stamp() +
         tables::adrbook.change_stamp() + tables::users.change_stamp() +
         tables::user_alias.change_stamp() + tables::cells.change_stamp();
}

// find_caller_name's work; `has_cmc` tells whether `cmc` was set.
str name_caller(str const& from, int fallback_domain, int called_account, str& cmc,
                bool& has_cmc);

}  // namespace

str new_epid() {
  for (;;) {
    str candidate;
    for (int i = 0; i < 10; i++) candidate += static_cast<char>('0' + random_below(10));
    if (tables::users.find("epid", candidate) == 0) return candidate;
  }
}

str get_user_ani(int account) {
  int const domain = get_user_domain(account);
  str const list = account_ani_list(account, domain);
  for (int i = 0;; i++) {
    str const entry = list.word(i, ' ');
    if (entry.empty()) return str();
    if (!is_trunk_entry(entry)) return clean_phone_number(domain, entry);
  }
}

str get_trunk_ani(int account, int trunk, int identity, str const& presented) {
  int const domain = get_user_domain(account);
  if (identity) {
    if (tables::trunks.get(trunk, "use_epid") == "true") {
      str epid = tables::users.get(account, "epid");
      if (epid.empty() && tables::users.has_row(account)) {
        epid = new_epid();
        tables::users.set(account, "epid", epid, true, true);
        log_line_domain(log_general, 5, domain,
                        str_format("Generated EPID %s for user %s", str::arg_str(epid),
                                   str::arg_str(get_user_name(account))));
      }
      return epid;
    }
    if (is_extension(account)) {
      str const eani = clean_phone_number(domain, get_extension_value(account, "eani"));
      if (!eani.empty()) return eani;
    }
  }
  str const wanted = clean_phone_number(domain, presented);
  str list = account_ani_list(account, domain);
  if (list.empty()) list = tables::trunks.get(trunk, "remote_party");
  str const trunk_name = trunk != 0 ? tables::trunks.get(trunk, "name") : str();
  str first_plain;
  str presented_plain;
  for (int i = 0;; i++) {
    str const entry = list.word(i, ' ');
    if (entry.empty()) break;
    if (is_trunk_entry(entry)) {
      int const colon = entry.find(":");
      if (trunk != 0 && entry.leftstr(colon).equal_nocase(trunk_name)) {
        return clean_phone_number(domain, entry.midstr(colon + 1));
      }
      continue;
    }
    str const number = clean_phone_number(domain, entry);
    if (first_plain.empty()) first_plain = number;
    if (presented_plain.empty() && !wanted.empty() && number == wanted) presented_plain = number;
  }
  return !presented_plain.empty() ? presented_plain : first_plain;
}

str adrbook_entry_name(int row) {
  str const first = tables::adrbook.get(row, "first");
  str const name = tables::adrbook.get(row, "name");
  if (first.empty()) return name;
  if (name.empty()) return first;
  return first + " " + name;
}

str find_caller_name(str const& from, int fallback_domain, int called_account, str& cmc) {
  uint64_t const stamps = naming_stamps();
  named_from& last = last_named;
  if (last.stamps == stamps && last.account == called_account &&
      last.domain == fallback_domain && !last.text.empty() && last.text == from) {
    if (last.has_cmc) cmc = last.cmc;
    return last.text;
  }
  bool has_cmc = false;
  str found_cmc;
  last.text = name_caller(from, fallback_domain, called_account, found_cmc, has_cmc);
  last.domain = fallback_domain;
  last.account = called_account;
  last.has_cmc = has_cmc;
  last.cmc = found_cmc;
  last.stamps = stamps;
  if (has_cmc) cmc = found_cmc;
  return last.text;
}

namespace {

str name_caller(str const& from, int fallback_domain, int called_account, str& cmc,
                bool& has_cmc) {
  from_to_spec value(from);
  value.clear_tag();
  sip_uri uri = value.addr_spec();
  int const domain = uri.get_parameter("user").equal_nocase("phone") ? fallback_domain
                                                                     : find_domain(uri.get_host());
  if (domain != 0) {
    uri.set_host(get_domain_name(domain));
    value.set_addr_spec(uri);
    if (tables::domains.get(domain, "canon") == "false") return value.format();
  }
  str const number =
      call_hook(registrar_provisioning_hook, &registrar_provisioning_hooks::global_number_of_domain,
                domain, uri.get_user());
  if (number.empty()) return value.format();
  uri.set_user(number);
  value.set_addr_spec(uri);

  str name;
  if (int const row = tables::adrbook.find2("number", number, "user", decimal(called_account))) {
    name = adrbook_entry_name(row);
    if (!name.empty()) {
      app_line(domain, str_format("Found %s in address book of user %s", str::arg_str(number),
                                  str::arg_str(get_user_address(called_account))));
    }
    cmc = tables::adrbook.get(row, "cmc");
    has_cmc = true;
  } else if (int const shared = tables::adrbook.find3("number", number, "domain", decimal(domain),
                                                      "user", str())) {
    name = adrbook_entry_name(shared);
    if (!name.empty()) {
      app_line(domain, str_format("Found %s in address book of domain %s", str::arg_str(number),
                                  str::arg_str(get_domain_name(domain))));
    }
    cmc = tables::adrbook.get(shared, "cmc");
    has_cmc = true;
  } else {
    int const owner = call_hook(registrar_attendant_hook,
                                &registrar_attendant_hooks::find_cell_phone_owner, domain, number);
    if (owner != 0 && is_extension(owner)) {
      name = get_display_name(owner);
      app_line(domain, str_format("From number %s is configured as cell phone for extension %s, "
                                  "display name %s",
                                  str::arg_str(number), str::arg_str(get_user_address(owner)),
                                  str::arg_str(name)));
    }
  }
  if (name.empty()) return value.format();
  // A name of ours is always quoted: book entries and display formats may
  // hold commas, colons or '<', which end a bare display name.
  from_to_spec named(value.addr_spec());
  named.set_display_name(name);
  for (header const& h : value.other_parameters()) named.add_parameter(h.name, h.value);
  return named.format();
}

}  // namespace

}  // namespace vantrel
