// Account reads over `users`, `user_alias`, `domains` and `extensions`:
// names, addresses, display names and caller numbers. The lookups of
// accounts by name are admin's (outbound_admin_hook).
#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/random.h"
#include "foundation/text_helpers.h"
#include "foundation/timestamp.h"
#include "routing/outbound/internal/standins.h"
#include "sip/message/from_to_spec.h"

namespace vantrel {

namespace {

str decimal(int n) { return str_format("%d", str::arg_int(n)); }

int primary_alias(int account) { return tables::users.get(account, "alias").to_int(); }

// The number of an `ani` entry "number" or "trunk:number" (trunk entries
// have a field after ':').
int is_trunk_entry(str const& entry) { return !entry.word(1, ':').empty(); }

}  // namespace

str outbound_standin_get_user_name(int account) {
  if (!tables::users.has_row(account)) return str();
  return tables::user_alias.get(primary_alias(account), "name");
}

str outbound_standin_get_domain_name(int domain) { return tables::domains.get(domain, "name"); }

int outbound_standin_get_user_domain(int account) {
  if (account == 0) return 0;
  int const own = tables::users.get(account, "domain").to_int();
  if (own != 0) return own;
  return tables::user_alias.get(primary_alias(account), "domain").to_int();
}

str outbound_standin_get_user_address(int account) {
  int const alias = primary_alias(account);
  return tables::user_alias.get(alias, "name") + "@" +
         outbound_standin_get_domain_name(tables::user_alias.get(alias, "domain").to_int());
}

str outbound_standin_get_user_uri(int account, int alias) {
  if (alias == 0) alias = primary_alias(account);
  sip_uri uri("sip", tables::user_alias.get(alias, "name"),
              outbound_standin_get_domain_name(tables::user_alias.get(alias, "domain").to_int()),
              str());
  return uri.serialize();
}

str outbound_standin_get_display_name(int account) {
  str const type = tables::users.get(account, "type");
  int const id = tables::users.get(account, "id").to_int();
  if (type == "extensions") {
    str const first = tables::extensions.get(id, "first_name");
    str const last = tables::extensions.get(id, "display_name");
    str name = first;
    if (!first.empty() && !last.empty()) name += " ";
    name += last;
    return name.empty() ? outbound_standin_get_user_name(account) : name;
  }
  if (type == "srvflags" || type == "hoots" || type == "hunts" || type == "ivrnodes" ||
      type == "attendants" || type == "acds") {
    return table_by_name(type).get(id, "display");
  }
  if (type == "conferences" || type == "orbits") return table_by_name(type).get(id, "name");
  if (type == "colines") {
    return tables::trunks.get(tables::colines.get(id, "trunk").to_int(), "name");
  }
  return str();
}

str outbound_standin_get_user_from_header(int account, str const& given) {
  int const domain = outbound_standin_get_user_domain(account);
  if (!given.empty() && tables::domains.get(domain, "canon") == "false") return given;
  from_to_spec value;
  if (tables::users.get(account, "type") == "extensions") {
    int const id = tables::users.get(account, "id").to_int();
    str const first = tables::extensions.get(id, "first_name");
    str const last = tables::extensions.get(id, "display_name");
    str name = first;
    if (!first.empty() && !last.empty()) name += " ";
    name += last;
    if (!name.empty()) value.set_display_name(name);
  }
  value.set_addr_spec(sip_uri(outbound_standin_get_user_uri(account, 0)));
  return value.format();
}

str outbound_standin_get_user_ani(int account) {
  str list = tables::users.get(account, "ani");
  if (list.empty()) list = tables::domains.get(outbound_standin_get_user_domain(account), "ani");
  for (str const& entry : split_list(list, ' ')) {
    if (!is_trunk_entry(entry)) return entry;
  }
  return str();
}

str outbound_standin_get_trunk_ani(int account, int trunk, int emergency, str const& presented) {
  int const domain = outbound_standin_get_user_domain(account);
  if (emergency && tables::users.get(account, "type") == "extensions") {
    str const eani = tables::extensions.get(tables::users.get(account, "id").to_int(), "eani");
    if (!eani.empty()) return eani;
  }
  str list = tables::users.get(account, "ani");
  if (list.empty()) list = tables::domains.get(domain, "ani");
  if (list.empty()) list = tables::trunks.get(trunk, "remote_party");
  str const trunk_name = tables::trunks.get(trunk, "name");
  str first_plain, presented_plain;
  for (str const& entry : split_list(list, ' ')) {
    if (is_trunk_entry(entry)) {
      if (trunk != 0 && entry.word(0, ':').equal_nocase(trunk_name)) return entry.word(1, ':');
      continue;
    }
    if (first_plain.empty()) first_plain = entry;
    if (presented_plain.empty() && !presented.empty() && entry == presented) {
      presented_plain = entry;
    }
  }
  return !presented_plain.empty() ? presented_plain : first_plain;
}

int outbound_standin_get_cfr_account(int account) {
  if (!call_hook(outbound_admin_hook, &outbound_admin_hooks::is_extension, account)) return account;
  str const cfr =
      call_hook(outbound_admin_hook, &outbound_admin_hooks::get_extension_value, account, str("cfr"));
  if (cfr.empty()) return account;
  int const found = call_hook(outbound_admin_hook, &outbound_admin_hooks::find_account,
                              outbound_standin_get_user_domain(account), cfr);
  return found ? found : account;
}

std::set<int> outbound_standin_get_user_registrations(int account, str const& event) {
  std::set<int> live;
  rtimestamp const now = rtimestamp::now();
  for (int row : tables::registrations.search("tuser", decimal(account), 2147483647, 0, false)) {
    if (tables::registrations.get(row, "event") != event) continue;
    str const date = tables::registrations.get(row, "date");
    if (!date.empty() && rtimestamp::from_hex(date).ns() < now.ns()) continue;
    live.insert(row);
  }
  return live;
}

}  // namespace vantrel
