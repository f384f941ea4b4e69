#include "web/forms/pnp_forms.h"

#include "config/schema.h"
#include "foundation/log.h"
#include "web/forms/neighbours.h"

namespace vantrel {

void save_pnp_parameters(form_call& call) {
  table& parms = tables::pnp_parms;
  for (auto const& [name, value] : call.request.parameters) {
    if (name.empty()) continue;
    int const row = parms.find(str("name"), name);
    if (row == 0) continue;
    parms.set(row, str("value"), value);
    parms.write_row(row, true);
  }
}

void sync_macs_with_redirect_form(form_call&) {
  call_hook(forms_provisioning_hook, &forms_provisioning_hooks::prov_redirect_sync_all);
}

}  // namespace vantrel
