#pragma once
// The plug-and-play page's forms: saving the parameters the provisioned
// phones receive, and sending the known MAC addresses to the redirect
// service. Main thread, with ctrl_run_mutex held.

#include "web/forms/form_commands.h"

namespace vantrel {

// "savepnp": every field named like a `pnp_parms` row sets that row's
// value (also to the empty text); other fields are ignored, no row is made.
void save_pnp_parameters(form_call& call);
// "syncmacs": the provisioning's redirect synchronisation of all MACs.
void sync_macs_with_redirect_form(form_call& call);

}  // namespace vantrel
