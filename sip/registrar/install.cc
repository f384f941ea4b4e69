// The registrar library's readers in the request table and its entries in the
// SIP transport's hook groups.

#include "sip/registrar/install.h"

#include "engine_control/dispatch.h"
#include "engine_control/instant_messages.h"
#include "engine_control/registration.h"
#include "server/hooks.h"
#include "sip/registrar/binding.h"
#include "sip/registrar/challenge.h"
#include "sip/registrar/dispatch_entries.h"
#include "sip/registrar/lync_client.h"
#include "sip/registrar/ntlm_signing.h"
#include "sip/registrar/publications.h"
#include "sip/registrar/register_answers.h"
#include "sip/registrar/register_handling.h"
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

// The tenant domain of a registration binding (0: none), -1 when the
// Call-ID names no binding; for the log line of a closed connection.
int binding_domain(str const& call_id) {
  auto it = reg_ins().find(call_id);
  return it == reg_ins().end() ? -1 : it->second.domain;
}

}  // namespace

void install_sip_registrar_hooks() {
  // A graceful stop unregisters the trunks.
  install_entry(stop_hook, &stop_hooks::unregister_trunks, unregister_trunks);
  install_entry(stop_hook, &stop_hooks::trunks_unregistering, trunks_unregistering);
  set_request_reader(request_reset, soap_reset);
  set_request_reader(request_replicate_domains, soap_replicate_domains);
  set_request_reader(request_lync_update, soap_lync_update);
  set_request_reader(request_invite, soap_invite);
  set_request_reader(request_setup_trunk, soap_setup_trunk);
  set_request_reader(request_delete_trunk, soap_delete_trunk);
  set_request_reader(request_reregister_trunk, soap_reregister_trunk);
  set_request_reader(request_refresh_trunk_registration, soap_refresh_trunk_registration);
  set_request_reader(request_send_password, soap_send_password);
  set_request_reader(request_send_refer, soap_send_refer);
  registrar_hook.install({.find_from_index = trunk_name_of_call_id,
                          .trunk_register_response = trunk_register_response_named,
                          .lync_register_responses = lync_responses,
                          .lync_service_responses = lync_responses,
                          .add_to_trusted = add_to_trusted,
                          .add_to_inbound = add_to_inbound,
                          .finish_trusted_address = finish_trusted_address,
                          .registration_domain = binding_domain,
                          .remove_registration = remove_registration,
                          .set_trunk_status = set_trunk_reg_state,
                          .is_lync_client = is_lync_client_name,
                          .ntlm_sign_message = ntlm_sign_named,
                          .answer_challenge = answer_response_challenge,
                          .authenticated_by_transport = binding_authenticated_by_transport,
                          .handle_registration = dispatch_registration,
                          .is_binding = is_binding_call_id,
                          .source_registered = source_has_bindings,
                          .find_request_registration = find_request_registration,
                          .binding_transport = binding_transport_name,
                          .find_trunk = find_request_trunk,
                          .trunk_request_auth = trunk_message_auth});
  trunk_hook.install({.new_dialog_cseq = new_dialog_cseq,
                      .delete_dialog_cseq = delete_dialog_cseq,
                      .send_packet = send_registrar_packet,
                      .current_dialog_cseq = current_dialog_cseq,
                      .send_on_interface = send_on_interface});
  lync_transport_hook.install({.send_packet = send_registrar_packet,
                               .new_dialog_cseq = new_dialog_cseq,
                               .delete_dialog_cseq = delete_dialog_cseq});
  registration_engine_hook.install({.set_register_policy = set_register_policy,
                                    .register_response = register_response_for,
                                    .set_password = set_binding_password});
  engine_binding_hook.install({.notify_registration = notify_registration});
  message_engine_hook.install({.send_binding_request = send_binding_request});
}

}  // namespace vantrel
