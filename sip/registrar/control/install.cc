// The handler group of the registration events.
#include "sip/registrar/control/install.h"

#include "engine_control/registration.h"
#include "sip/registrar/control/registration_requests.h"

namespace vantrel {

void install_sip_registrar_control_hooks() {
  registration_control_hook.install({.register_policy_request = register_policy_request,
                                     .registration_request = registration_request,
                                     .registration_request_update = registration_request_update,
                                     .registration_expired = registration_expired});
}

}  // namespace vantrel
