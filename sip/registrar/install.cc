// The registrar library's readers in the request table and its entries in the
// SIP transport's hook groups.

#include "sip/registrar/install.h"

#include "engine_control/dispatch.h"
#include "sip/registrar/challenge.h"
#include "sip/registrar/system_readers.h"
#include "sip/registrar/trunk_readers.h"
#include "sip/transport/hooks.h"

namespace vantrel {

void install_sip_registrar_hooks() {
  set_request_reader(request_reset, soap_reset);
  set_request_reader(request_replicate_domains, soap_replicate_domains);
  set_request_reader(request_lync_update, soap_lync_update);
  set_request_reader(request_invite, soap_invite);
  set_request_reader(request_setup_trunk, soap_setup_trunk);
  set_request_reader(request_delete_trunk, soap_delete_trunk);
  set_request_reader(request_reregister_trunk, soap_reregister_trunk);
  set_request_reader(request_refresh_trunk_registration, soap_refresh_trunk_registration);
  registrar_hook.install({.answer_challenge = answer_response_challenge});
}

}  // namespace vantrel
