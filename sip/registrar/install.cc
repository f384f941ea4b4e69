// The registrar library's readers in the request table and its entries in the
// SIP transport's hook groups.

#include "sip/registrar/install.h"

#include "engine_control/dispatch.h"
#include "sip/registrar/challenge.h"
#include "sip/registrar/lync_client.h"
#include "sip/registrar/ntlm_signing.h"
#include "sip/registrar/system_readers.h"
#include "sip/registrar/trunk.h"
#include "sip/registrar/trunk_readers.h"
#include "sip/transport/dialog_cseq.h"
#include "sip/transport/hooks.h"
#include "sip/transport/intake.h"
#include "sip/transport/pending_packets.h"

namespace vantrel {

namespace {

void send_registrar_packet(sip_message& request) { send_packet(request); }
void lync_responses(sip_message& response) { lync_dispatch_response(response); }

}  // namespace

void install_sip_registrar_hooks() {
  set_request_reader(request_reset, soap_reset);
  set_request_reader(request_replicate_domains, soap_replicate_domains);
  set_request_reader(request_lync_update, soap_lync_update);
  set_request_reader(request_invite, soap_invite);
  set_request_reader(request_setup_trunk, soap_setup_trunk);
  set_request_reader(request_delete_trunk, soap_delete_trunk);
  set_request_reader(request_reregister_trunk, soap_reregister_trunk);
  set_request_reader(request_refresh_trunk_registration, soap_refresh_trunk_registration);
  registrar_hook.install({.find_from_index = trunk_name_of_call_id,
                          .trunk_register_response = trunk_register_response_named,
                          .lync_register_responses = lync_responses,
                          .lync_service_responses = lync_responses,
                          .add_to_trusted = add_to_trusted,
                          .add_to_inbound = add_to_inbound,
                          .finish_trusted_address = finish_trusted_address,
                          .set_trunk_status = set_trunk_reg_state,
                          .is_lync_client = is_lync_client_name,
                          .ntlm_sign_message = ntlm_sign_named,
                          .answer_challenge = answer_response_challenge});
  trunk_hook.install({.new_dialog_cseq = new_dialog_cseq,
                      .delete_dialog_cseq = delete_dialog_cseq,
                      .send_packet = send_registrar_packet,
                      .current_dialog_cseq = current_dialog_cseq,
                      .send_on_interface = send_on_interface});
  lync_transport_hook.install({.send_packet = send_registrar_packet,
                               .new_dialog_cseq = new_dialog_cseq,
                               .delete_dialog_cseq = delete_dialog_cseq});
}

}  // namespace vantrel
