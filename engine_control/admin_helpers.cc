// find_dial_plan.
#include "engine_control/admin_helpers.h"

#include "config/schema.h"

namespace vantrel {

int find_dial_plan(int domain, str const& name) {
  return tables::dial_plan.find2("domain", str(domain, 0), "name", name);
}

}  // namespace vantrel
