// The registrar library's readers in the request table and its entries in the
// SIP transport's hook groups.

#include "sip/registrar/install.h"

#include "engine_control/dispatch.h"
#include "sip/registrar/challenge.h"
#include "sip/registrar/system_readers.h"
#include "sip/transport/hooks.h"

namespace vantrel {

void install_sip_registrar_hooks() {
  set_request_reader(request_reset, soap_reset);
  set_request_reader(request_replicate_domains, soap_replicate_domains);
  set_request_reader(request_lync_update, soap_lync_update);
  set_request_reader(request_invite, soap_invite);
  registrar_hook.install({.answer_challenge = answer_response_challenge});
}

}  // namespace vantrel
