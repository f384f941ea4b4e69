// The registrar library's readers in the request table.

#include "sip/registrar/install.h"

#include "engine_control/dispatch.h"
#include "sip/registrar/system_readers.h"

namespace vantrel {

void install_sip_registrar_hooks() {
  set_request_reader(request_reset, soap_reset);
  set_request_reader(request_replicate_domains, soap_replicate_domains);
  set_request_reader(request_lync_update, soap_lync_update);
  set_request_reader(request_invite, soap_invite);
}

}  // namespace vantrel
