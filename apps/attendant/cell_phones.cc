// The least cell-phone and screening steps of ringing an extension.

#include "apps/attendant/cell_phones.h"

#include "apps/attendant/attendant_call.h"
#include "call_control/calls.h"
#include "foundation/format.h"
#include "foundation/log.h"

namespace vantrel {

bool attendant_cell_phones_ring(attendant const& a, std::set<int>& cells, str& delay) {
  (void)a;
  cells.clear();
  delay = str();
  return false;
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
