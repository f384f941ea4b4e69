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
    .camp_on_allowed = attendant_standin_camp_on_allowed,
    .is_non_numeric_caller = attendant_standin_is_non_numeric_caller,
    .expand_picture_tokens = attendant_standin_expand_picture_tokens,
    .cell_phone_included = attendant_standin_cell_phone_included,
    .find_cell_phone_owner = attendant_standin_find_cell_phone_owner,
});

str attendant_standin_srvflag_state(int account) {
  int const row = tables::users.get(account, "id").to_int();
  return tables::srvflags.get(row, "state");
}

int attendant_standin_camp_on_allowed(int, int, int, int) { return 0; }

int attendant_standin_is_non_numeric_caller(str const& from) {
  str const user = from_to_spec(from).addr_spec().get_user();
  for (int i = 0; i < user.length(); i++) {
    if (user[i] == '+' && i == 0) continue;
    if (user[i] < '0' || user[i] > '9') return 1;
  }
  return user.length() < 3 ? 1 : 0;
}

str attendant_standin_expand_picture_tokens(str const& text) { return text; }

int attendant_standin_cell_phone_included(int, str const&) { return 0; }

int attendant_standin_find_cell_phone_owner(int, str const&) { return 0; }

}  // namespace vantrel
