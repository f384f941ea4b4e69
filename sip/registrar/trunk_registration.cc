// Starting and refreshing a trunk's registration.

#include "config/run_mutex.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "sip/registrar/trunk.h"

namespace vantrel {

void start_trunk_registration(trunk& t) {
  srv_run_mutex.must_own("start_trunk_registration", __LINE__);
  if (t.disabled != 0) {
    t.log(5, str_format("Trunk %s is disabled. Not sending registration", str::arg_str(t.trunk_name)));
    return;
  }
  init_trunk_identity(t);
  t.mapped_address = ip_port();
  send_trunk_discover(t);
}

void refresh_procedure(str const& name) {
  srv_run_mutex.must_own("refresh_procedure", __LINE__);
  auto const i = srvtrunks().find(name);
  if (i == srvtrunks().end()) {
    log_line(log_trunk, 1,
             str_format("Refresh Procedure: could not find the trunk %s", str::arg_str(name)));
    return;
  }
  trunk& t = i->second;
  t.log(8, str_format("Trunk %s: Preparing for re-registration", str::arg_str(t.name)));
  if (t.registered == 1 && t.flow_transport.valid())
    call_hook(trunk_hook, &trunk_hooks::send_trunk_register, str(t.name));
  else
    send_trunk_discover(t);
}

}  // namespace vantrel
