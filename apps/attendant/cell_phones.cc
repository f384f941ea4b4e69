// The least cell-phone and screening steps of ringing an extension.

#include "apps/attendant/cell_phones.h"

#include "apps/attendant/attendant_call.h"
#include "apps/attendant/entry.h"
#include "apps/attendant/neighbours.h"
#include "call_control/calls.h"
#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "server/hooks.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

bool attendant_cell_phones_ring(attendant const& a, std::set<int>& cells, str& delay) {
  int const target = a.target_account;
  cells.clear();
  for (int row : tables::cells.search("user", decimal_text(target), 2147483647, 0, false)) {
    cells.insert(row);
  }
  delay = call_hook(accounts_hook, &accounts_hooks::get_extension_value, target,
                    str("cell_time"));
  if (cells.empty() || delay.empty()) return false;
  str const number = attendant_caller_number(a);
  auto const& neighbours = attendant_neighbour_hook;
  using h = attendant_neighbour_hooks;
  if (!number.empty() && call_hook(neighbours, &h::find_cell_phone_owner, a.domain, number) ==
                             target) {
    call_log(log_app, 7, a.domain,
             str_format("Attendant: %s is calling its own extension %s. Provide PVA",
                        str::arg_str(number), str::arg_str(get_user_address(target))));
    return true;
  }
  return call_hook(neighbours, &h::cell_phone_included, target, number) != 0;
}

void attendant_call_cell_phone(attendant& a, str const& number) {
  call_log(log_app, 5, a.domain,
           str_format("Attendant: cell phone %s of account %d not called", str::arg_str(number),
                      str::arg_int(a.target_account)));
}

str screening_announcement(attendant const& a) {
  if (!a.recorded_name.empty()) return a.recorded_name + " space20";
  return str("space50");
}

}  // namespace vantrel
