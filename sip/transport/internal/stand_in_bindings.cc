// An empty binding table: see stand_in_bindings.h.
#include "sip/transport/internal/stand_in_bindings.h"

#include "foundation/format.h"
#include "foundation/log.h"

namespace vantrel {

int stand_in_registration_domain(str const&) { return -1; }

void stand_in_remove_registration(str const& call_id) {
  if (log_enabled(log_register, 5))
    log_line(log_register, 5,
             str_format("Cannot find registration %s", str::arg_str(call_id)));
}

}  // namespace vantrel
