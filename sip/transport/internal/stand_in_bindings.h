#pragma once
// Defaults of the registrar's binding hooks until the registrar installs
// its binding table: no binding exists. srv_run_mutex held.

#include "foundation/str.h"

namespace vantrel {

int stand_in_registration_domain(str const& call_id);
void stand_in_remove_registration(str const& call_id);

}  // namespace vantrel
