// Display names and caller numbers over `users`, `domains`, `extensions`
// and `trunks`.
#include "routing/outbound/internal/caller_texts.h"

#include "config/schema.h"
#include "foundation/text_helpers.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

// A "trunk:number" entry of an `ani` list (plain entries have no ':').
int is_trunk_entry(str const& entry) { return !entry.word(1, ':').empty(); }

// The `ani` list of the account, else of its domain.
str ani_list(int account, int domain) {
  str const own = tables::users.get(account, "ani");
  return own.empty() ? tables::domains.get(domain, "ani") : own;
}

}  // namespace

str outbound_display_name(int account) {
  if (tables::users.get(account, "type") != "extensions") return get_display_name(account);
  int const id = tables::users.get(account, "id").to_int();
  str const first = tables::extensions.get(id, "first_name");
  str const last = tables::extensions.get(id, "display_name");
  str name = first;
  if (!first.empty() && !last.empty()) name += " ";
  name += last;
  return name.empty() ? get_user_name(account) : name;
}

str outbound_user_ani(int account) {
  for (str const& entry : split_list(ani_list(account, get_user_domain(account)), ' ')) {
    if (!is_trunk_entry(entry)) return entry;
  }
  return str();
}

str outbound_trunk_ani(int account, int trunk, int emergency, str const& presented) {
  int const domain = get_user_domain(account);
  if (emergency && tables::users.get(account, "type") == "extensions") {
    str const eani = tables::extensions.get(tables::users.get(account, "id").to_int(), "eani");
    if (!eani.empty()) return eani;
  }
  str list = ani_list(account, domain);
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

}  // namespace vantrel
