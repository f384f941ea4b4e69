// Account lookups and addresses over users, user_alias, domains, extensions
// and the typed account tables.
#include "sip/registrar/control/accounts.h"

#include <deque>

#include "config/schema.h"
#include "config/table.h"
#include "sip/message/from_to_spec.h"
#include "sip/message/sip_uri.h"
#include "sip/registrar/control/internal/services.h"

namespace vantrel {

using namespace registrar_internal;

namespace {

int primary_alias(int account) { return tables::users.get(account, "alias").to_int(); }

// First name, one blank, family name; the blank only between two non-empty
// parts.
str join_names(str const& first, str const& second, char const* separator) {
  if (first.empty()) return second;
  if (second.empty()) return first;
  return first + separator + second;
}

}  // namespace

int get_user_domain(int account) {
  if (account == 0) return 0;
  int const own = tables::users.get(account, "domain").to_int();
  if (own != 0) return own;
  int const domain = tables::user_alias.get(primary_alias(account), "domain").to_int();
  if (domain != 0 && tables::users.has_row(account)) {
    tables::users.set(account, "domain", decimal(domain), true, true);
  }
  return domain;
}

str get_domain_name(int domain) { return tables::domains.get(domain, "name"); }

str get_user_name(int account) {
  if (!tables::users.has_row(account)) return str();
  return tables::user_alias.get(primary_alias(account), "name");
}

str get_user_address(int account) {
  int const alias = primary_alias(account);
  return tables::user_alias.get(alias, "name") + "@" +
         get_domain_name(tables::user_alias.get(alias, "domain").to_int());
}

str get_user_uri(int account, int alias) {
  if (alias == 0) alias = primary_alias(account);
  sip_uri const uri("sip", tables::user_alias.get(alias, "name"),
                    get_domain_name(tables::user_alias.get(alias, "domain").to_int()), str());
  return uri.serialize();
}

str get_user_from_header(int account, str const& given) {
  if (!given.empty() && tables::domains.get(get_user_domain(account), "canon") == "false") {
    return given;
  }
  from_to_spec value;
  if (tables::users.get(account, "type") == "extensions") {
    int const id = tables::users.get(account, "id").to_int();
    str const display = join_names(tables::extensions.get(id, "first_name"),
                                   tables::extensions.get(id, "display_name"), " ");
    if (!display.empty()) value.set_display_name(display);
  }
  value.set_addr_spec(sip_uri(get_user_uri(account, 0)));
  return value.format();
}

str get_display_name(int account) {
  str const type = tables::users.get(account, "type");
  int const id = tables::users.get(account, "id").to_int();
  if (type == "extensions") {
    str const format =
        tables::domains.get(tables::users.get(account, "domain").to_int(), "display_format");
    str const first = tables::extensions.get(id, "first_name");
    str const last = tables::extensions.get(id, "display_name");
    str name;
    if (format == "l_space_f") {
      name = join_names(last, first, " ");
    } else if (format == "f_comma_l") {
      name = join_names(first, last, ", ");
    } else if (format == "l_comma_f") {
      name = join_names(last, first, ", ");
    } else {
      name = join_names(first, last, " ");
    }
    return name.empty() ? get_user_name(account) : name;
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

str get_alias_display(int account, int first_only) {
  str const primary = get_user_name(account);
  std::deque<str> list;
  for (int alias :
       tables::user_alias.search("user", decimal(account), table_max_row_id, 0, false)) {
    str const display = tables::user_alias.get(alias, "display");
    if (tables::user_alias.get(alias, "name") == primary) {
      list.push_front(display);
    } else {
      list.push_back(display);
    }
  }
  if (first_only == 1 && !list.empty()) return list.front();
  str out;
  for (str const& display : list) {
    if (!out.empty()) out += " ";
    out += display;
  }
  return out;
}

int get_cfr_account(int account) {
  if (!is_extension(account)) return account;
  str const cfr = get_extension_value(account, "cfr");
  if (cfr.empty()) return account;
  int const found = find_account(get_user_domain(account), cfr);
  return found != 0 ? found : account;
}

int find_extension_by_cfr(int domain, str const& text) {
  str const domain_text = decimal(domain);
  for (int ext : tables::extensions.search("cfr", text, table_max_row_id, 0, false)) {
    int const account =
        tables::users.find3("id", decimal(ext), "type", "extensions", "domain", domain_text);
    if (account != 0) return account;
  }
  return 0;
}

}  // namespace vantrel
