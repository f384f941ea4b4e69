// The least stand-ins of the attendant's neighbours.

#include "apps/attendant/neighbours.h"

#include "call_control/calls.h"
#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "sip/message/from_to_spec.h"

namespace vantrel {

hook_set<attendant_neighbour_hooks> attendant_neighbour_hook({
    .srvflag_state = attendant_standin_srvflag_state,
    .is_non_numeric_caller = attendant_standin_is_non_numeric_caller,
    .expand_picture_tokens = attendant_standin_expand_picture_tokens,
    .domain_accounts_of_type = attendant_standin_domain_accounts_of_type,
    .office_hours_cover_now = attendant_standin_office_hours_cover_now,
    .ring_melody_of_type = attendant_standin_ring_melody_of_type,
    .account_web_language = attendant_standin_account_web_language,
});

str attendant_standin_srvflag_state(int account) {
  int const row = tables::users.get(account, "id").to_int();
  return tables::srvflags.get(row, "state");
}


int attendant_standin_is_non_numeric_caller(str const& from) {
  str const user = from_to_spec(from).addr_spec().get_user();
  for (int i = 0; i < user.length(); i++) {
    if (user[i] == '+' && i == 0) continue;
    if (user[i] < '0' || user[i] > '9') return 1;
  }
  return user.length() < 3 ? 1 : 0;
}

str attendant_standin_expand_picture_tokens(str const& text) { return text; }

std::set<int> attendant_standin_domain_accounts_of_type(str const& column1, str const& value1,
                                                        str const& column2, str const& value2) {
  std::set<int> out;
  for (int id : tables::users.search2(column1, value1, column2, value2, table_max_row_id, 0,
                                      false)) {
    if (tables::users.get(id, "disabled") != "true") out.insert(id);
  }
  return out;
}

int attendant_standin_office_hours_cover_now(int) { return 0; }

str attendant_standin_ring_melody_of_type(str const& type) { return type; }

str attendant_standin_account_web_language(int account) {
  int const row = tables::users.get(account, "id").to_int();
  str const own = tables::users.get(account, "type") == "extensions"
                      ? tables::extensions.get(row, "lang_web")
                      : str();
  if (!own.empty()) return own;
  str const domain = tables::domains.get(tables::users.get(account, "domain").to_int(), "lang_web");
  return domain.empty() ? str("en") : domain;
}

}  // namespace vantrel
